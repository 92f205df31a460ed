"""The walk's own failures, and the processes it starts and ends."""

import contextlib
import ctypes
import os
import shutil
import signal
import subprocess
import time

from walk.system import procfs
from walk.system.failure import Failure  # the walk's, named here by every module that raises it

PR_SET_PDEATHSIG = 1
PR_SET_CHILD_SUBREAPER = 36
PR_GET_CHILD_SUBREAPER = 37


# The walk's exit statuses; a signal that ends the walk gives 128 + its number.
ANSWERS_WRONG = 1  # --check or --quiz: a cell the debugger shows otherwise
USAGE = 2  # options, or a table of answers, that cannot be read
CANNOT_WALK = 3  # a Failure: the walk could not be made, one line says why
PROGRAM_FAULTED = 4  # the program died of a signal; the walk shows where
STEP_LIMIT = 5  # --max-steps cut the walk short: its steps are shown, then "cut at step N"
COMPILER_REFUSED = 6  # a learner's own file did not compile: the compiler said why
CUT_BY_TIMEOUT = 7  # --timeout cut the walk short: the steps walked before it are shown, then "cut at step N"
# the program went where the walk cannot follow: it replaced itself with another program (exec), or sent
# a signal to the debugger that runs it; the steps up to there are shown
PROGRAM_LEFT = 8


def refuse_noexec(folder):
    """Failure when the temporary folder the walk runs a program from lies where no program may run
    (a file system mounted noexec): the debugger would fail to start it with words of its own."""
    try:
        noexec = os.statvfs(folder).f_flag & os.ST_NOEXEC
    except OSError:
        return  # running it says what is wrong
    if noexec:
        raise Failure("programs cannot run in %s, the walk's temporary folder (TMPDIR; its file system is mounted "
                      "noexec): set TMPDIR to a folder where they can, e.g. mkdir -p ~/tmp && export TMPDIR=~/tmp"
                      % os.path.dirname(folder))


# What Python ignores itself as it starts: a program it runs has them as they were (subprocess's restore_signals)
PYTHONS_OWN = (signal.SIGPIPE, signal.SIGXFSZ)


def program_signals(given_ignored=()):
    """{"ignored", "blocked": numbers} of the signals a program run from the walk would have ignored and
    blocked without it, as the walk itself was started: what it still ignores (but Python's own), what it was
    given ignored and now catches itself (given_ignored: cli/main.py's), and what it blocks."""
    state = procfs.signal_state(os.getpid())
    ignored = {n for n in range(1, 65) if state and state["ignored"] >> (n - 1) & 1} - set(PYTHONS_OWN)
    blocked = signal.pthread_sigmask(signal.SIG_BLOCK, [])
    return {"ignored": sorted(ignored | {int(n) for n in given_ignored}), "blocked": sorted(int(n) for n in blocked)}


def need(tool, install):
    found = shutil.which(tool)
    if found is None:
        raise Failure("%s is not on PATH: install it (%s)" % (tool, install))
    return found


def dies_with_walk():
    """What a child runs before its program (preexec_fn): the kernel kills it
    once the walk dies, even by SIGKILL, which leaves the walk no time to."""
    prctl = ctypes.CDLL(None, use_errno=True).prctl  # looked up before the fork
    walk = os.getpid()

    def arm():
        prctl(PR_SET_PDEATHSIG, signal.SIGKILL, 0, 0, 0)
        if os.getppid() != walk:  # the walk died before the prctl
            os._exit(1)
    return arm


@contextlib.contextmanager
def adopt_orphans():
    """Makes the walk the child subreaper of all it starts: a process the program leaves
    running (a forked child, a daemon that forked twice) comes back to the walk once its
    parent has gone, not to init, so that the walk can end it (debugger.end_strays)."""
    prctl = ctypes.CDLL(None, use_errno=True).prctl
    was = ctypes.c_int(0)
    prctl(PR_GET_CHILD_SUBREAPER, ctypes.byref(was), 0, 0, 0)
    prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0)
    try:
        yield
    finally:
        prctl(PR_SET_CHILD_SUBREAPER, was.value, 0, 0, 0)


def kill_group(proc):
    """Ends a process started in a session of its own, and all it started."""
    # lldb's server, and the program it runs, each lead a process group of
    # their own: they are ended one by one, the rest with the group.
    # once it is reaped its pid may be another's, and what it started has come back to the walk
    # from its own lists of children: reading every process there is can take longer than the program
    # takes to finish its walk, on a machine of many processes
    family = procfs.family(proc.pid) if proc.poll() is None else {}
    doomed = [(pid, family[pid][2]) for pid in procfs.descendants(proc.pid, family)]
    try:
        os.killpg(proc.pid, signal.SIGKILL)
    except (ProcessLookupError, PermissionError):
        pass
    kill_each(doomed)
    proc.wait()


def kill_each(processes, signum=signal.SIGKILL):
    """The signal to each of the (pid, start time) processes: one gone already, or another user's, is passed over."""
    for pid, started in processes:
        send(pid, started, signum)


def send(pid, started, signum):
    """Sends the signal to the process pid that started at `started` (procfs.started), never to another: one
    gone, whose pid another process has since, is passed over (a process that forks thousands of times a
    second gives a pid back within seconds). Whether it was sent."""
    try:
        fd = os.pidfd_open(pid)  # the process itself, which no other can take the place of once it is open
    except ProcessLookupError:
        return False
    except (AttributeError, OSError):
        fd = None  # an older Python or kernel: only the start time tells
    try:
        if procfs.started(pid) != started:
            return False
        if fd is None:
            os.kill(pid, signum)
        else:
            signal.pidfd_send_signal(fd, signum)
        return True
    except (ProcessLookupError, PermissionError):
        return False
    finally:
        if fd is not None:
            os.close(fd)


def reap_adopted(keep=()):
    """Reaps each child of the walk's that has ended but those of keep (whose own Popen waits for them):
    as their subreaper the walk is given the program's orphans, and one that forks as it goes leaves
    thousands a second, which would hold every pid the system has. Stops at the first it must keep."""
    while True:
        try:
            ended = os.waitid(os.P_ALL, 0, os.WEXITED | os.WNOHANG | os.WNOWAIT)
        except ChildProcessError:
            return
        if ended is None or ended.si_pid in keep:
            return
        try:
            os.waitpid(ended.si_pid, os.WNOHANG)
        except ChildProcessError:
            return


def run_bounded(command, deadline, **how):
    """(exit status, output, errors) of a short command, ended with all it started at the deadline
    (subprocess.TimeoutExpired then); errors are read only when asked for (stderr=PIPE)."""
    how.setdefault("stderr", subprocess.DEVNULL)
    proc = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            start_new_session=True, preexec_fn=dies_with_walk(), **how)
    try:
        out, err = proc.communicate(timeout=max(deadline - time.monotonic(), 0.001))
    finally:
        kill_group(proc)
    return proc.returncode, out, err
