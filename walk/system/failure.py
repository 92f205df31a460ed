"""The walk's one failure a user can meet (process.Failure): a module of its own, imported before the
walk's cache is found, so that nothing else is compiled before the walk's modules can be compiled into it."""


class Failure(Exception):
    """Ends the walk with one line on standard error and a non-zero status."""
