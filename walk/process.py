"""The walk's own failures, and the processes it starts and ends."""

import os
import shutil
import signal

import procfs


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
