"""The command line: its options, the checked table and the quiz."""
