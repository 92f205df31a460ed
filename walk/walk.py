#!/usr/bin/env python3
"""Shows what a debugger shows, step by step, as the built program runs main.

One debugger process walks the whole of main; this script starts it, reads
the walk it records and prints it as a table (or as JSON for the tests).
"""

import argparse
import contextlib
import functools
import glob
import json
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, HERE)

import render  # noqa: E402

DEFAULT_PROGRAM = os.path.join(ROOT, "build", "debug", "main")
BUILD_HINT = "cmake --workflow --preset debug"
GDBSERVER_EXE = "/usr/share/win32/gdbserver.exe"
WINDOWS_GDB = "i686-w64-mingw32-gdb"


class Failure(Exception):
    """Ends the walk with one line on standard error and a non-zero status."""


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


def kill_group(proc):
    # lldb's server, and the program it runs, each lead a process group of
    # their own: they are ended one by one, the rest with the group.
    doomed = descendants(proc.pid)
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


def is_windows_program(program):
    with open(program, "rb") as f:
        return f.read(2) == b"MZ"


def need(tool, install):
    found = shutil.which(tool)
    if found is None:
        raise Failure("%s is not on PATH: install it (%s)" % (tool, install))
    return found


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


@contextlib.contextmanager
def wine_gdbserver(program, tmp, deadline):
    """gdbserver.exe under wine, serving the program on a loopback port of its own."""
    wine = need("wine", "dpkg --add-architecture i386; apt-get install wine wine32")
    if not os.path.isfile(GDBSERVER_EXE):
        raise Failure("%s is missing: install it (apt-get install gdb-mingw-w64-target)" % GDBSERVER_EXE)
    # A prefix of the build's own unless the user names one, so that waiting
    # for its wineserver waits for this walk's processes alone.
    env = {"WINEPREFIX": os.path.join(os.path.dirname(program), "wine-prefix"), **os.environ, "WINEDEBUG": "-all"}
    ours = not wineservers(env["WINEPREFIX"])
    for _ in range(3):  # another process may take the port between its choice and its use
        port = free_port()
        log = os.path.join(tmp, "gdbserver-%d.log" % port)
        with open(log, "wb") as out:
            proc = subprocess.Popen([wine, GDBSERVER_EXE, "127.0.0.1:%d" % port, program], stdin=subprocess.DEVNULL,
                                    stdout=out, stderr=subprocess.STDOUT, env=env, start_new_session=True)
        try:
            while proc.poll() is None and time.monotonic() < deadline:
                with open(log, "rb") as f:
                    if b"Listening on port" in f.read():
                        yield "127.0.0.1:%d" % port
                        return
                time.sleep(0.05)
        finally:
            kill_group(proc)
            if ours:
                wait_for_wineserver(env)
        if time.monotonic() >= deadline:
            raise Failure("gdbserver.exe did not start under wine in time: try a longer --timeout (wine's first start is slow)")
    raise Failure("gdbserver.exe would not listen on a loopback port under wine")


def pids():
    """Every process this user can see."""
    return [int(pid) for pid in os.listdir("/proc") if pid.isdigit()]


def processes():
    """(pid, argv) of every process this user can see."""
    for pid in pids():
        try:
            with open("/proc/%d/cmdline" % pid, "rb") as f:
                yield pid, f.read().decode(errors="replace").split("\0")
        except OSError:
            continue


def stat(pid):
    """(parent pid, state, start time) of a process, None once it is gone."""
    try:
        with open("/proc/%d/stat" % pid, encoding="utf-8", errors="replace") as f:
            fields = f.read().rsplit(")", 1)[1].split()  # the name before it may hold anything
    except OSError:
        return None
    return int(fields[1]), fields[0], int(fields[19])


def descendants(pid):
    """Every live process that pid started, or that they started in turn."""
    parent = {}
    for child in pids():
        got = stat(child)
        if got is not None and got[1] != "Z":
            parent[child] = got[0]
    found, frontier = [], [pid]
    while frontier:
        here = frontier.pop()
        children = [child for child, up in parent.items() if up == here]
        found += children
        frontier += children
    return found


def wineservers(prefix):
    """Running wineservers of the prefix, found by the WINEPREFIX they were started with."""
    found = []
    for pid, argv in processes():
        if "wineserver" not in argv[0]:
            continue
        try:
            with open("/proc/%d/environ" % pid, "rb") as f:
                if ("WINEPREFIX=" + prefix).encode() in f.read().split(b"\0"):
                    found.append(pid)
        except OSError:
            continue
    return found


def wait_for_wineserver(env):
    """Until the wineserver this walk started, and the services it started, have gone too."""
    wineserver = shutil.which("wineserver")
    if wineserver is not None:
        try:
            subprocess.run([wineserver, "-w"], env=env, timeout=30, check=False,
                           stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        except subprocess.TimeoutExpired:
            pass


def walk(program, into_foo=False, timeout=None, debugger="gdb"):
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
            remote = stack.enter_context(wine_gdbserver(program, tmp, deadline)) if windows else None
            with open(request, "w", encoding="utf-8") as f:
                json.dump({"output": output, "into_foo": into_foo, "remote": remote, "program": program}, f)
            result = run_debugger(command(request), output, max(deadline - time.monotonic(), 0.001), env)
    if "error" in result:
        raise Failure(result["error"])
    return result


def wants_color(stream, environ):
    return stream.isatty() and not environ.get("NO_COLOR") and environ.get("TERM") != "dumb"


def main(argv=None):
    parser = argparse.ArgumentParser(description="Step through main in a debugger and show every variable after every step.")
    parser.add_argument("--program", default=DEFAULT_PROGRAM, help="the built program (default: %(default)s)")
    parser.add_argument("--json", action="store_true", help="print the walk as JSON")
    parser.add_argument("--into-foo", action="store_true", help="step into foo's own lines as well")
    parser.add_argument("--debugger", choices=("gdb", "lldb"), default="gdb", help="the debugger that steps the program (default: %(default)s)")
    parser.add_argument("--timeout", type=float, help="seconds before the walk is given up (default: 60, 120 under wine)")
    args = parser.parse_args(argv)
    # Stopped from outside, the walk still ends the processes it started.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    try:
        result = walk(args.program, into_foo=args.into_foo, timeout=args.timeout, debugger=args.debugger)
    except Failure as err:
        print("walk: %s" % err, file=sys.stderr)
        return 1
    except KeyboardInterrupt:
        return 130
    if args.json:
        print(json.dumps(result, indent=1))
    else:
        print(render.table(result, wants_color(sys.stdout, os.environ)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
