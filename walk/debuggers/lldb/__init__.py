"""lldb: its driver, and the DWARF reading it needs."""
