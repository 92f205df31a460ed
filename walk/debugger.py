"""Starts the debugger over the program, with its driver inside, and reads back the walk it records."""

import contextlib
import functools
import glob
import json
import os
import re
import shutil
import signal
import subprocess
import tempfile
import time

import procfs
import terminal
import wine
from model import Stop
from process import Failure, adopt_orphans, dies_with_walk, kill_group, need, run_bounded

HERE = os.path.dirname(os.path.abspath(__file__))
BUILD_HINT = "cmake --workflow --preset debug"
WINDOWS_GDB = "i686-w64-mingw32-gdb"


def gdb_command(gdb, program, request_path, remote=False):
    # A remote Windows target would otherwise copy every system DLL over the
    # wire for symbols the walk never reads.
    sysroot = ["-iex", "set sysroot /nonexistent"] if remote else []
    return [
        gdb,
        "-nx",  # the user's own start-up files stay out of the walk
        "-nh",
        "-q",
        "-batch",
        "-iex", "set auto-load python-scripts off",
        "-iex", "set auto-load gdb-scripts off",
        *sysroot,
        "-ex", "python walk_request = %r" % request_path,
        "-x", os.path.join(HERE, "gdb_driver.py"),
        program,
    ]


def lldb_command(lldb, request_path):
    return [
        lldb,
        "--no-lldbinit",  # the user's own start-up files stay out of the walk
        "--batch",
        "--no-use-colors",
        "-o", "script walk_request = %r" % request_path,
        "-o", "command script import %s" % lldb_quoted(os.path.join(HERE, "lldb_driver.py")),
    ]


def lldb_quoted(word):
    """One word of an lldb command, whatever its characters: in double quotes
    lldb takes a backslash before \\, " and ` as the character itself."""
    return '"%s"' % re.sub(r'([\\"`])', r"\\\1", word)


def lldb_environment(lldb, deadline=None):
    """lldb's environment with its Python module on PYTHONPATH.

    lldb -P names the module's folder, but Debian's lldb 14 names one that
    does not exist; its python3-lldb package puts the module under the llvm
    tree that lldb runs from.
    """
    root = os.path.dirname(os.path.dirname(os.path.realpath(lldb)))
    if deadline is None:
        deadline = time.monotonic() + 30
    try:
        said = run_bounded([lldb, "-P"], deadline)[1].decode(errors="replace").strip()
    except OSError:
        said = ""
    except subprocess.TimeoutExpired:
        raise Failure("lldb did not finish the walk in time: `lldb -P` gave no answer; reinstall lldb "
                      "(apt-get install --reinstall lldb), or give it a longer --timeout") from None
    # newest Python first: python3.11 before python3, which holds only links
    folders = ([said] if said else []) + sorted(glob.glob(os.path.join(root, "lib", "python3*", "*-packages")), reverse=True)
    for folder in folders:
        if os.path.isfile(os.path.join(folder, "lldb", "__init__.py")):
            env = dict(debugger_environment(), PYTHONDONTWRITEBYTECODE="1")
            env["PYTHONPATH"] = os.pathsep.join(filter(None, [folder, os.environ.get("PYTHONPATH")]))
            # lldb's embedded Python takes its home from the first python3 on
            # PATH. One of another install (pyenv, a virtual environment)
            # lacks modules lldb's own imports; the system's lldb and the
            # Python it was built with share a folder.
            beside = os.path.dirname(os.path.abspath(lldb))
            if os.path.isfile(os.path.join(beside, os.path.basename(os.path.dirname(folder)))):
                env["PATH"] = os.pathsep.join(filter(None, [beside, os.environ.get("PATH")]))
            return env
    raise Failure("lldb's Python module is missing: install it (apt-get install %s)" % lldb_python_package(root))


def lldb_python_package(llvm_root):
    version = re.fullmatch(r"llvm-(\d+)", os.path.basename(llvm_root))
    return "python3-lldb-" + version.group(1) if version else "python3-lldb"


# What a debugger says on standard error when it cannot run the walk at all,
# and what to do about it.
CANNOT_SCRIPT = (
    (r"Python scripting is not supported", "this gdb has no Python support: install a gdb built with Python (apt-get install gdb)"),
    (r"No module named 'lldb", "lldb cannot load its Python module: install it (apt-get install python3-lldb-14)"),
    (r"No module named '([\w.]+)'", "lldb's Python cannot import %s: install it for the Python lldb was built with "
                                     "(on Debian: apt-get install python3-lldb-14, which brings what it needs)"),
    (r"no embedded script interpreter", "this lldb has no Python support: install Debian's lldb with python3-lldb-14"),
)


def debugger_environment():
    """The user's environment in a UTF-8 locale: the debugger's Python then
    opens a source under a non-ASCII path whatever the user's locale."""
    return {**os.environ, "LC_ALL": "C.UTF-8"}


def run_debugger(command, output, deadline, env, cwd, journal, timeout, own_file=False):
    """Runs the debugger in a process group of its own, so that nothing it started outlives it.

    Its working folder is the walk's own: whatever it leaves there (a core
    file, say) goes with the walk's temporary folder. Its output goes to files
    there, not pipes, which a process the program left running would hold
    open. At the deadline the walk is what the driver wrote of it so far
    (steps_written), cut there."""
    before = walk_processes()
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
            )
        except OSError as err:
            raise Failure("cannot start %s: %s" % (command[0], err.strerror))
        try:
            proc.wait(timeout=max(deadline - time.monotonic(), 0.001))
        except subprocess.TimeoutExpired:
            kill_group(proc)
            whole = walk_written(output)  # the debugger was ending when the deadline came
            cut = whole or steps_written(journal, Stop("cut", by="timeout", seconds=timeout))
            if cut is None:
                raise Failure(late(command[0], timeout, own_file)) from None
            return cut
        finally:
            kill_group(proc)
            end_strays(before)
        errors.seek(0)
        said = errors.read().decode(errors="replace")
    if not os.path.exists(output) or os.path.getsize(output) == 0:
        for pattern, fix in CANNOT_SCRIPT:
            found = re.search(pattern, said)
            if found:
                raise Failure(fix % found.groups() if found.groups() else fix)
        last = [line for line in said.splitlines() if line.strip()]
        raise Failure("%s ended without a walk (exit status %s)%s" % (os.path.basename(command[0]), proc.returncode, ": " + last[-1] if last else ""))
    with open(output, encoding="utf-8") as f:
        return json.load(f)


def walk_written(output):
    """The whole walk the driver wrote at its end, None if it wrote none, or not all of it."""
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


def steps_written(journal, end):
    """The walk as far as the driver wrote it (core.Journal), ended by `end`, a model.Stop;
    None if it wrote nothing, not even the walk's head."""
    head, steps, storage = None, [], {}
    try:
        with open(journal, encoding="utf-8") as f:
            for line in f:
                try:
                    got = json.loads(line)
                except ValueError:
                    break  # the line the debugger was writing as it was killed
                if "head" in got:
                    head = got["head"]
                elif "step" in got:
                    steps.append(got["step"])
                    for function, names in got.get("storage", {}).items():
                        storage.setdefault(function, {}).update(names)
    except OSError:
        return None
    if head is None:
        return None
    return {**head, "steps": steps, "storage": storage, "end": end.json(), "exit_status": None}


def walk_processes():
    """(pid, start time) of every process the walk has started, and that they started in turn."""
    return {(pid, procfs.started(pid)) for pid in procfs.descendants(os.getpid())}


def end_strays(before):
    """Ends every process the walk came to hold since `before` that is still running: those the
    program started and left behind come back to the walk (adopt_orphans) once their parent is gone."""
    for _ in range(20):  # a process that forks as it is ended leaves another
        strays = [pid for pid, started in walk_processes() - before if started is not None]
        if not strays:
            break
        for pid in strays:
            try:
                os.kill(pid, signal.SIGKILL)
            except (ProcessLookupError, PermissionError):
                pass
        reap(strays)
    # what had already ended as it came back to the walk (the daemon's first child, lldb's server)
    known = {pid for pid, _ in before}
    reap([pid for pid in procfs.pids() if pid not in known and (procfs.stat(pid) or (0, ""))[:2] == (os.getpid(), "Z")])


def reap(pids, seconds=5):
    """Waits for those of the processes ended that are the walk's own children (orphans given to it),
    so that none is left a zombie; a little while at most."""
    waiting = set(pids)
    end = time.monotonic() + seconds
    while waiting and time.monotonic() < end:
        for pid in list(waiting):
            try:
                if os.waitpid(pid, os.WNOHANG)[0] == pid:
                    waiting.discard(pid)
            except ChildProcessError:
                waiting.discard(pid)  # another's child: its parent reaps it
        if waiting:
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


def walk(program, into=False, timeout=None, debugger="gdb", max_steps=None, sanitizer=False, show=None, warn=None,
         own_file=False, typed=b"", output_limit=terminal.OUTPUT_LIMIT):
    """The walk as plain data, from one debugger run over a copy of the program
    (own_file: a learner's own source, which the walk built), at a terminal of the walk's
    that keeps output_limit bytes of its output and types it `typed`.

    show(walk), if given, is called once the walk is complete and before the
    walk's processes are waited for, so that nothing can lose it then; warn(line)
    gets what the user should know of a walk that is still shown."""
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
    if windows and debugger == "lldb":
        raise Failure("lldb walks the Linux builds only: walk the Windows build with gdb (--debugger gdb)")
    if timeout is None:
        timeout = 120.0 if windows else 60.0
    deadline = time.monotonic() + timeout
    with tempfile.TemporaryDirectory(prefix="walk-", ignore_cleanup_errors=True) as tmp:
        copy, built = snapshot(program, tmp, shown, windows)
        if debugger == "lldb":
            lldb = need("lldb", "apt-get install lldb python3-lldb-14")
            # lldb keeps a folder of its own in TMPDIR: it goes with the walk's
            env = dict(lldb_environment(lldb, deadline), TMPDIR=tmp)
            command = functools.partial(lldb_command, lldb)
        else:
            gdb = need(WINDOWS_GDB, "apt-get install gdb-mingw-w64") if windows else need("gdb", "apt-get install gdb")
            env = debugger_environment()
            command = functools.partial(gdb_command, gdb, copy, remote=windows)
        output = os.path.join(tmp, "walk.json")
        journal = os.path.join(tmp, "steps.jsonl")
        request = os.path.join(tmp, "request.json")
        with contextlib.ExitStack() as stack:
            # Under wine the program writes to wine's console, which draws on the terminal, and
            # reads a file: wine's console would type into it what it read.
            console = stack.enter_context(terminal.Terminal(tmp, typed, output_limit, types=not windows, screen=windows))
            remote = stack.enter_context(wine.gdbserver(copy, tmp, deadline, console, typed)) if windows else None
            if not windows:
                stack.enter_context(adopt_orphans())
            with open(request, "w", encoding="utf-8") as f:
                json.dump({"output": output, "journal": journal, "into": into, "max_steps": max_steps, "remote": remote,
                           "program": copy, "terminal": console.request(),
                           # where the program's sanitizer writes its reports, for the walk to read step by step
                           "sanitizer_log": os.path.join(tmp, "sanitizer") if sanitizer else None}, f)
            result = run_debugger(command(request), output, deadline, env, tmp, journal, timeout, own_file)
            if "error" in result:
                raise Failure(result["error"])
            # The debugger stepped the copy; the user walked their program.
            result["program"] = shown_path(program)
            if warn is not None and older_than_source(built, result.get("source", "")):
                warn("%s is older than its source %s: the lines shown may not be the ones it runs; rebuild it with %s"
                     % (shown, os.path.relpath(result["source"]), BUILD_HINT))
            if show is not None:
                show(result)
    return result
