"""Starts the debugger over the program, with its driver inside, and reads back the walk it records."""

import contextlib
import functools
import glob
import json
import os
import re
import subprocess
import tempfile
import time

import wine
from process import Failure, kill_group, need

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
        "-o", 'command script import "%s"' % os.path.join(HERE, "lldb_driver.py"),
    ]


def lldb_environment(lldb):
    """lldb's environment with its Python module on PYTHONPATH.

    lldb -P names the module's folder, but Debian's lldb 14 names one that
    does not exist; its python3-lldb package puts the module under the llvm
    tree that lldb runs from.
    """
    root = os.path.dirname(os.path.dirname(os.path.realpath(lldb)))
    try:
        said = subprocess.run([lldb, "-P"], capture_output=True, text=True, timeout=30, check=False,
                              stdin=subprocess.DEVNULL).stdout.strip()
    except (OSError, subprocess.TimeoutExpired):
        said = ""
    # newest Python first: python3.11 before python3, which holds only links
    folders = ([said] if said else []) + sorted(glob.glob(os.path.join(root, "lib", "python3*", "*-packages")), reverse=True)
    for folder in folders:
        if os.path.isfile(os.path.join(folder, "lldb", "__init__.py")):
            env = dict(os.environ, PYTHONDONTWRITEBYTECODE="1")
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


def run_debugger(command, output, timeout, env=None):
    """Runs the debugger in a process group of its own, so that nothing it started outlives it."""
    try:
        proc = subprocess.Popen(
            command,
            env=env,
            stdin=subprocess.DEVNULL,
            stdout=subprocess.PIPE,
            stderr=subprocess.PIPE,
            start_new_session=True,
        )
    except OSError as err:
        raise Failure("cannot start %s: %s" % (command[0], err.strerror))
    try:
        _, err = proc.communicate(timeout=timeout)
    except subprocess.TimeoutExpired:
        raise Failure("%s did not finish the walk in time: the build may be broken; rebuild with %s, or give it a longer --timeout" % (os.path.basename(command[0]), BUILD_HINT))
    finally:
        kill_group(proc)
    if not os.path.exists(output) or os.path.getsize(output) == 0:
        said = err.decode(errors="replace")
        for pattern, fix in CANNOT_SCRIPT:
            found = re.search(pattern, said)
            if found:
                raise Failure(fix % found.groups() if found.groups() else fix)
        last = [line for line in said.splitlines() if line.strip()]
        raise Failure("%s ended without a walk (exit status %s)%s" % (os.path.basename(command[0]), proc.returncode, ": " + last[-1] if last else ""))
    with open(output, encoding="utf-8") as f:
        return json.load(f)


def is_windows_program(program):
    with open(program, "rb") as f:
        return f.read(2) == b"MZ"


def walk(program, into=False, timeout=None, debugger="gdb", max_steps=None, sanitizer=False):
    """The walk as plain data, from one debugger run over the program."""
    program = os.path.abspath(program)
    if not os.path.isfile(program):
        raise Failure("no built program at %s: build it with %s" % (os.path.relpath(program), BUILD_HINT))
    windows = is_windows_program(program)
    if not windows and not os.access(program, os.X_OK):
        raise Failure("%s is not executable: rebuild it with %s" % (os.path.relpath(program), BUILD_HINT))
    if windows and debugger == "lldb":
        raise Failure("lldb walks the Linux builds only: walk the Windows build with gdb (--debugger gdb)")
    if timeout is None:
        timeout = 120.0 if windows else 60.0
    deadline = time.monotonic() + timeout
    if debugger == "lldb":
        lldb = need("lldb", "apt-get install lldb python3-lldb-14")
        env = lldb_environment(lldb)
        command = functools.partial(lldb_command, lldb)
    else:
        gdb = need(WINDOWS_GDB, "apt-get install gdb-mingw-w64") if windows else need("gdb", "apt-get install gdb")
        env = None
        command = functools.partial(gdb_command, gdb, program, remote=windows)
    with tempfile.TemporaryDirectory(prefix="walk-") as tmp:
        output = os.path.join(tmp, "walk.json")
        request = os.path.join(tmp, "request.json")
        with contextlib.ExitStack() as stack:
            remote = stack.enter_context(wine.gdbserver(program, tmp, deadline)) if windows else None
            with open(request, "w", encoding="utf-8") as f:
                json.dump({"output": output, "into": into, "max_steps": max_steps, "remote": remote, "program": program,
                           # where the program's sanitizer writes its reports, for the walk to read step by step
                           "sanitizer_log": os.path.join(tmp, "sanitizer") if sanitizer else None}, f)
            result = run_debugger(command(request), output, max(deadline - time.monotonic(), 0.001), env)
    if "error" in result:
        raise Failure(result["error"])
    return result
