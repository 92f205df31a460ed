"""gdb: its driver, and gdbserver under wine for the Windows build."""
