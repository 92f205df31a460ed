"""The walk's own failures, and the processes it starts and ends."""

import os
import shutil
import signal

import procfs


# The walk's exit statuses; a signal that ends the walk gives 128 + its number.
ANSWERS_WRONG = 1  # --check or --quiz: a cell the debugger shows otherwise
USAGE = 2  # options, or a table of answers, that cannot be read
CANNOT_WALK = 3  # a Failure: the walk could not be made, one line says why
PROGRAM_FAULTED = 4  # the program died of a signal; the walk shows where
STEP_LIMIT = 5  # --max-steps ended a runaway loop


class Failure(Exception):
    """Ends the walk with one line on standard error and a non-zero status."""


def need(tool, install):
    found = shutil.which(tool)
    if found is None:
        raise Failure("%s is not on PATH: install it (%s)" % (tool, install))
    return found


def kill_group(proc):
    """Ends a process started in a session of its own, and all it started."""
    # lldb's server, and the program it runs, each lead a process group of
    # their own: they are ended one by one, the rest with the group.
    doomed = procfs.descendants(proc.pid)
    try:
        os.killpg(proc.pid, signal.SIGKILL)
    except (ProcessLookupError, PermissionError):
        pass
    for pid in doomed:
        try:
            os.kill(pid, signal.SIGKILL)
        except (ProcessLookupError, PermissionError):
            pass
    proc.wait()
