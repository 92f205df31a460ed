"""What the walk records, whatever the debugger: the stepping, the records, the objects and where pointers point."""
