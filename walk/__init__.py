"""The walk: steps main in a debugger and shows every variable after every step (walk/walk.py runs it)."""
