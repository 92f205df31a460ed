"""The system under the walk: its failures, processes, /proc, the program's terminal and the files it writes."""
