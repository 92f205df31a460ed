"""Starts the debugger over the program, with its driver inside, and reads back the walk it records."""

import contextlib
import json
import os
import re
import select
import shutil
import signal
import subprocess
import tempfile
import time

from walk import debuggers
from walk.system import procfs
from walk.system import terminal
from walk.model.session import BUILD_HINT, MAX_STEPS  # not core: the debugger's side alone reads a stop
from walk.model.model import Stop
from walk.system.process import Failure, adopt_orphans, dies_with_walk, kill_each, kill_group, program_signals, reap_adopted, \
    refuse_noexec


def run_debugger(command, output, deadline, env, cwd, journal, timeout, own_file=False, progress=None, cannot_script=(),
                 check=None, pass_fds=()):
    """Runs the debugger in a process group of its own, so that nothing it started outlives it.

    Its working folder is the walk's own: whatever it leaves there (a core
    file, say) goes with the walk's temporary folder. Its output goes to files
    there, not pipes, which a process the program left running would hold
    open. The steps are read from the journal the driver writes as it goes,
    and progress(steps, seconds), if given, is told how far it has gone; check(),
    if given, is called as often, to end the wait by raising; at the
    deadline the walk is what the driver wrote of it so far, cut there. cannot_script: the
    debugger's (pattern, fix) for what it says when it cannot run the walk at all; pass_fds: the
    descriptors it is given (the program's terminal's leader)."""
    before = walk_processes()
    written = Journal(journal)
    started = time.monotonic()
    with open(os.path.join(cwd, "debugger.out"), "wb") as out, open(os.path.join(cwd, "debugger.err"), "w+b") as errors:
        try:
            proc = subprocess.Popen(
                command,
                env=env,
                cwd=cwd,
                stdin=subprocess.DEVNULL,
                stdout=out,
                stderr=errors,
                start_new_session=True,
                preexec_fn=dies_with_walk(),
                pass_fds=pass_fds,
            )
        except OSError as err:
            raise Failure("cannot start %s: %s" % (command[0], err.strerror))
        try:
            with Ending(proc) as ending:
                while not ending.within(min(deadline - time.monotonic(), PROGRESS_EVERY)):
                    reap_adopted({proc.pid} | {pid for pid, _ in before})
                    if time.monotonic() >= deadline:
                        raise subprocess.TimeoutExpired(command, timeout)
                    if check is not None:
                        check()
                    written.read()
                    if progress is not None:
                        progress(len(written.steps), time.monotonic() - started)
        except subprocess.TimeoutExpired:
            kill_group(proc)
            written.read()
            whole = walk_written(output)  # the debugger was ending when the deadline came
            cut = written.walk(whole) if whole is not None else written.walk(
                {"end": Stop("cut", by="timeout", seconds=round(timeout, 1)).json(), "exit_status": None})
            if cut is None:
                raise Failure(late(command[0], timeout, own_file)) from None
            return cut
        finally:
            kill_group(proc)
            end_strays(before)
        errors.seek(0)
        said = errors.read().decode(errors="replace")
    if not os.path.exists(output) or os.path.getsize(output) == 0:
        for pattern, fix in cannot_script:
            found = re.search(pattern, said)
            if found:
                raise Failure(fix % found.groups() if found.groups() else fix)
        last = [line for line in said.splitlines() if line.strip()]
        raise Failure("%s ended without a walk (exit status %s)%s" % (os.path.basename(command[0]), proc.returncode, ": " + last[-1] if last else ""))
    with open(output, encoding="utf-8") as f:
        ended = json.load(f)
    written.read()
    return written.walk(ended) or ended


# How often the walk looks at how far the debugger has gone.
PROGRESS_EVERY = 0.25


class Ending:
    """Waits for a process to end, told at once through a pidfd where the system has them:
    Popen.wait with a timeout looks only every 50 ms."""

    def __init__(self, proc):
        self.proc = proc
        self.fd = None
        self.poll = None

    def __enter__(self):
        try:
            self.fd = os.pidfd_open(self.proc.pid)
        except (AttributeError, OSError):
            return self  # an older Python or kernel
        self.poll = select.poll()
        self.poll.register(self.fd, select.POLLIN)
        return self

    def __exit__(self, *_):
        if self.fd is not None:
            os.close(self.fd)

    def within(self, seconds):
        """Whether the process ended within the seconds (and is reaped)."""
        seconds = max(seconds, 0)
        if self.poll is not None:
            if not self.poll.poll(seconds * 1000):
                return False
            seconds = None  # readable: it has ended
        try:
            self.proc.wait(timeout=seconds)
            return True
        except subprocess.TimeoutExpired:
            return False


def walk_written(output):
    """What the driver wrote at its end, None if it wrote nothing, or not all of it."""
    try:
        with open(output, encoding="utf-8") as f:
            return json.load(f)
    except (OSError, ValueError):
        return None


def late(debugger, timeout, own_file):
    """What to do about a debugger that did not reach main before the deadline."""
    text = "%s had not begun to step main when the walk's %g s were up: give it a longer --timeout" % (os.path.basename(debugger), timeout)
    # a learner's own file was just compiled by the walk: there is no build to blame
    return text if own_file else text + " (if it never does, the build may be broken: rebuild it with %s)" % BUILD_HINT


class Steps:
    """A walk's steps, each kept as the JSON the driver wrote and read into a record when asked
    for: a long walk holds some 500 bytes a step, not its records' dicts and lists."""

    def __init__(self, texts=()):
        self.texts = list(texts)
        self.last = (None, None)  # the step read last: views ask for one step again and again

    def __len__(self):
        return len(self.texts)

    def __getitem__(self, at):
        if isinstance(at, slice):
            return [json.loads(text) for text in self.texts[at]]
        at = range(len(self.texts))[at]  # a negative index too; out of range raises IndexError
        if self.last[0] != at:
            self.last = (at, json.loads(self.texts[at]))
        return self.last[1]

    def __iter__(self):
        return (json.loads(text) for text in self.texts)

    def __eq__(self, other):
        return list(self) == list(other)

    def append(self, text):
        self.texts.append(text)


class Journal:
    """The journal the driver writes (core.Journal), read as it grows: the walk's head, each step
    as its text, and where each variable lives."""

    STEP = b'{"step": '

    def __init__(self, path):
        self.path = path
        self.offset = 0
        self.pending = b""  # a line not yet ended: the driver is writing it
        self.broken = False  # a line that is no JSON: the debugger was killed as it wrote it
        self.head = None
        self.steps = Steps()
        self.storage = {}

    def read(self):
        """Takes the lines written since the last read."""
        if self.broken:
            return
        try:
            with open(self.path, "rb") as f:
                f.seek(self.offset)
                data = f.read()
        except OSError:
            return
        self.offset += len(data)
        *lines, self.pending = (self.pending + data).split(b"\n")
        for line in lines:
            if not self.take(line):
                self.broken = True
                return

    def take(self, line):
        if line.startswith(self.STEP) and line.endswith(b"}"):
            self.steps.append(line[len(self.STEP):-1])
            return True
        try:
            got = json.loads(line)
        except ValueError:
            return False
        if "head" in got:
            self.head = got["head"]
        for function, names in got.get("storage", {}).items():
            self.storage.setdefault(function, {}).update(names)
        return True

    def walk(self, ended):
        """The walk the journal holds, ended as `ended` (what the driver wrote at its end: its end
        and exit status); None if it holds nothing, not even the walk's head."""
        if "error" in ended or "steps" in ended:
            return ended
        if self.head is None:
            return None
        out = {**self.head, "steps": self.steps, "storage": {**self.storage, **ended.get("storage", {})}}
        out.update((key, value) for key, value in ended.items() if key != "storage")  # its end, exit status, console
        return out


def steps_written(journal, end):
    """The walk as far as the driver wrote it (core.Journal), ended by `end`, a model.Stop;
    None if it wrote nothing, not even the walk's head."""
    written = Journal(journal)
    written.read()
    return written.walk({"end": end.json(), "exit_status": None})


def windows_server(*args):
    """gdbserver under wine, whose module only the Windows build's walk imports."""
    from walk.debuggers.gdb import wine  # pylint: disable=import-outside-toplevel
    return wine.gdbserver(*args)


def walk_processes(processes=None):
    """(pid, start time) of every process the walk has started, and that they started in turn
    (of processes, a procfs.table() or procfs.family() of the walk)."""
    processes = procfs.family(os.getpid()) if processes is None else processes
    return {(pid, processes[pid][2]) for pid in procfs.descendants(os.getpid(), processes) if pid in processes}


def end_strays(before, seconds=5):
    """Ends every process the walk came to hold since `before` (walk_processes): those the program started
    and left behind come back to the walk (adopt_orphans) once their parent is gone. Each is stopped as
    soon as it is found, and the walk looks again until two looks in a row find the same processes, all
    stopped: a stopped process neither forks nor exits, so that one which forks and exits at once, again
    and again, cannot slip away as it could from a kill of what was seen; then each is killed. A process
    lives while one of its threads does (one whose first thread has ended shows that one's Z). After
    `seconds` what is there is killed as it stands."""
    known = {pid for pid, _ in before}
    deadline = time.monotonic() + seconds
    settled = None  # what the last look found, every one stopped
    while True:
        reap_adopted(known)  # a look through thousands of zombies would be slower than the program forks
        strays, ended, running = look_below(os.getpid(), before)
        # one that ended as the look went may have left a child the look had passed by: it looks again
        if not running and (strays, ended) == settled or time.monotonic() >= deadline:
            break
        settled = None if running else (strays, ended)
    kill_each(strays)
    reap([pid for pid, _ in strays])
    reap_adopted(known)


def look_below(root, before):
    """(the live processes below root, but those of `before`, as (pid, start time); those that have ended,
    zombies; whether one was running), each stopped as it is found, before it is looked at: one that forks
    and exits at once has done both by then. Its own children are looked at after."""
    known = {pid for pid, _ in before}
    strays, ended, running, frontier = set(), set(), False, [root]
    groups = {os.getpgrp()}  # the walk's own is no group of the program's
    while frontier:
        here = frontier.pop()
        for child in procfs.children(here):
            if here == root and child in known:
                continue
            if here == root:
                stop(child)  # root's own child: its pid is no other's until root reaps it
            group = procfs.group(child)
            if group is not None and group > 1 and group not in groups:
                # the whole of its process group at once, its successor too if it has just forked and
                # exited (a zombie keeps its group): a fork that meets the signal is begun again, after it.
                # The group lives in a session the debugger's start made, which nothing but what the
                # walk started can join, and is nobody else's while it has a member
                groups.add(group)
                stop(-group)
            got = procfs.stat(child)
            if got is None or got[0] != here:
                continue  # gone, or another process that has its pid since
            if here != root:
                kill_each([(child, got[2])], signal.SIGSTOP)
            frontier.append(child)
            threads = procfs.thread_states(child)
            if threads:
                running = running or any(state not in STOPPED for state in threads)
                strays.add((child, got[2]))
            else:
                ended.add((child, got[2]))
    return strays, ended, running


def stop(pid):
    try:
        os.kill(pid, signal.SIGSTOP)
    except (ProcessLookupError, PermissionError):
        pass


# The states of a thread that has stopped: by a signal, or by its tracer.
STOPPED = ("T", "t")


def reap(pids, seconds=5):
    """Waits for those of the processes ended that are the walk's own children (orphans given to it),
    so that none is left a zombie; a little while at most."""
    waiting = set(pids)
    end = time.monotonic() + seconds
    while waiting:
        for pid in list(waiting):
            try:
                if os.waitpid(pid, os.WNOHANG)[0] == pid:
                    waiting.discard(pid)
            except ChildProcessError:
                waiting.discard(pid)  # another's child: its parent reaps it
        if not waiting or time.monotonic() >= end:
            break
        time.sleep(0.01)


# The first bytes of the programs the walk can step: an ELF file for Linux,
# a PE file (an MZ header whose offset 60 points at "PE\0\0") for Windows.
ELF_MAGIC = b"\x7fELF"


def program_kind(program, shown):
    """"linux" or "windows", from the file's own first bytes."""
    try:
        with open(program, "rb") as f:
            head = f.read(64)
            if head[:4] == ELF_MAGIC:
                return "linux"
            if head[:2] == b"MZ" and len(head) == 64:
                f.seek(int.from_bytes(head[60:64], "little"))
                if f.read(4) == b"PE\0\0":
                    return "windows"
    except OSError as err:
        raise Failure("cannot read %s (%s): make it readable, or rebuild it with %s" % (shown, err.strerror, BUILD_HINT))
    raise Failure("%s is not a built program (neither a Linux nor a Windows executable): walk the one the build makes, "
                  "e.g. build/debug/main after %s" % (shown, BUILD_HINT))


def snapshot(program, tmp, shown, windows):
    """A copy of the program for the walk to step, so that a rebuild under way
    cannot change it; and the time the program was built."""
    copy = os.path.join(tmp, "program.exe" if windows else "program")

    def version():
        st = os.stat(program)
        return st.st_ino, st.st_size, st.st_mtime_ns

    for _ in range(5):
        try:
            before = version()
            shutil.copyfile(program, copy)
            if version() == before:
                os.chmod(copy, 0o700)
                return copy, before[2]
        except OSError as err:
            raise Failure("cannot copy %s to walk it (%s): make it readable, or rebuild it with %s" % (shown, err.strerror, BUILD_HINT))
        time.sleep(0.2)
    raise Failure("%s kept changing while the walk copied it: let its build finish, then walk again" % shown)


def shown_path(path):
    """A path as the user reads it, in UTF-8 whatever the locale."""
    return os.fsencode(path).decode("utf-8", "surrogateescape")


def older_than_source(built_ns, source):
    """Whether the source changed after the program was built from it."""
    try:
        return os.stat(source).st_mtime_ns > built_ns
    except (OSError, ValueError):
        return False


# The default deadline: the debugger's start, then time for every step --max-steps allows, each
# with room for a busy machine (a learner's sanitized loop takes some 3 ms a step here, idle), so
# that a long walk ends at its --max-steps, not at its deadline.
START_SECONDS = 60.0
STEP_SECONDS = 0.01


def default_timeout(windows, max_steps=None):
    """--timeout when none is given: START_SECONDS and STEP_SECONDS a step of --max-steps, twice that under wine."""
    steps = max_steps or MAX_STEPS
    return (START_SECONDS + STEP_SECONDS * steps) * (2 if windows else 1)


def walk(program, into=False, timeout=None, debugger="gdb", max_steps=None, sanitizer=False, show=None, warn=None,
         own_file=False, typed=b"", output_limit=terminal.OUTPUT_LIMIT,
         progress=None, bytecode=None, check=None, compiled=None, given_ignored=()):
    """The walk as plain data, from one debugger run over a copy of the program
    (own_file: a learner's own source, which the walk built), at a terminal of the walk's
    that keeps output_limit bytes of its output and types it `typed`.

    show(walk), if given, is called once the walk is complete and before the
    walk's processes are waited for, so that nothing can lose it then; warn(line)
    gets what the user should know of a walk that is still shown; progress(steps, seconds) is told
    how far the walk has gone as it runs. bytecode: where the debugger's Python compiles the
    walk's modules (cache.bytecode_folder), None to compile them each time. check(), if
    given, is called as the debugger runs, and may end the walk by raising. compiled: for a learner's
    file, [the path its debug information names, the learner's name for it], where main must be.
    given_ignored: the signals the walk was started with ignored that it now catches: the program
    starts with them ignored."""
    started = time.monotonic()
    try:
        here = os.getcwd()  # where the program runs, as it would run from there
    except OSError as err:
        raise Failure("the folder the walk was started in is gone (%s): start it in one that exists, where the "
                      "program is to run" % err.strerror) from None
    if not program:
        raise Failure("--program is empty: name the built program, e.g. --program build/debug/main")
    # Resolved once, so that every debugger names the same program.
    program = os.path.realpath(program)
    shown = os.path.relpath(program)
    if os.path.isdir(program):
        raise Failure("%s is a folder, not a built program: name the program in it, e.g. --program %s"
                      % (shown, os.path.join(shown, "main")))
    if not os.path.isfile(program):
        raise Failure("no built program at %s: build it with %s" % (shown, BUILD_HINT))
    windows = program_kind(program, shown) == "windows"
    if not windows and not os.access(program, os.X_OK):
        raise Failure("%s is not executable: rebuild it with %s" % (shown, BUILD_HINT))
    launch = debuggers.launch(debugger)
    refused = launch.REFUSES.get("windows" if windows else "linux")
    if refused:
        raise Failure(refused)
    if timeout is None:
        timeout = default_timeout(windows, max_steps)
    deadline = time.monotonic() + timeout
    with tempfile.TemporaryDirectory(prefix="walk-", ignore_cleanup_errors=True) as tmp:
        if not windows:  # wine reads the program itself
            refuse_noexec(tmp)
        copy, built = snapshot(program, tmp, shown, windows)
        command, env = launch.launch(copy, tmp, deadline, windows, bytecode)
        output = os.path.join(tmp, "walk.json")
        journal = os.path.join(tmp, "steps.jsonl")
        request = os.path.join(tmp, "request.json")
        # the debugger is given the program's folder as a link of the walk's own: a path its Python
        # can spell, whatever bytes the folder's name holds
        folder = os.path.join(tmp, "folder")
        os.symlink(here, folder)
        with contextlib.ExitStack() as stack:
            # Under wine the program writes to wine's console, which draws on the terminal, and
            # reads a file: wine's console would type into it what it read.
            console = stack.enter_context(terminal.Terminal(tmp, typed, output_limit, types=not windows, screen=windows))
            remote = stack.enter_context(windows_server(copy, tmp, deadline, console, typed, here)) if windows else None
            if not windows:
                stack.enter_context(adopt_orphans())
            with open(request, "w", encoding="utf-8") as f:
                json.dump({"output": output, "journal": journal, "into": into, "max_steps": max_steps, "remote": remote,
                           "program": copy, "folder": folder, "terminal": console.request(), "compiled": compiled,
                           # the signals the program starts with ignored and blocked, as without the walk
                           "signals": None if windows else program_signals(given_ignored),
                           # WALK_STEPPING=next: the debugger's own stepping, never by stops (to compare the two)
                           "stepping": os.environ.get("WALK_STEPPING"),
                           # where the program's sanitizer writes its reports, for the walk to read step by step
                           "sanitizer_log": os.path.join(tmp, "sanitizer") if sanitizer else None}, f)
            result = run_debugger(command(request), output, deadline, env, tmp, journal, timeout, own_file, progress,
                                  launch.CANNOT_SCRIPT, check, pass_fds=console.passed())
            if "error" in result:
                raise Failure(result["error"])
            end = result.get("end") or {}
            if end.get("kind") == "cut" and end.get("seconds") is None:
                end["seconds"] = round(time.monotonic() - started, 1)  # how long it had run when --max-steps cut it
            # The debugger stepped the copy; the user walked their program.
            result["program"] = shown_path(program)
            if warn is not None and older_than_source(built, result.get("source", "")):
                warn("%s is older than its source %s: the lines shown may not be the ones it runs; rebuild it with %s"
                     % (shown, os.path.relpath(result["source"]), BUILD_HINT))
            if show is not None:
                show(result)
    return result
