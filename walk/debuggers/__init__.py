"""The debuggers: starting one over the program and reading back the walk its driver records."""
