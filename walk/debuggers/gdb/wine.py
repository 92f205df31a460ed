"""gdbserver.exe under wine, for walking the Windows build."""

import contextlib
import os
import shutil
import signal
import socket
import subprocess
import time

from walk.system import procfs
from walk.system.process import Failure, dies_with_walk, kill_group, need, run_bounded

GDBSERVER_EXE = "/usr/share/win32/gdbserver.exe"
# The walk's own wine prefix, under the user's cache folder: one for every
# walk, wherever the program lies, unless WINEPREFIX names another.
PREFIX_IN_CACHE = os.path.join("pointer-steps", "wine-prefix")


def prefix(environ):
    if environ.get("WINEPREFIX"):
        return environ["WINEPREFIX"]
    cache = environ.get("XDG_CACHE_HOME", "")
    if not os.path.isabs(cache):  # relative or unset: ignored, as the XDG rules say
        cache = os.path.join(os.path.expanduser("~"), ".cache")
    return os.path.join(cache, PREFIX_IN_CACHE)


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def last_words(text):
    lines = [line.strip() for line in text.splitlines() if line.strip()]
    return lines[-1] if lines else ""


@contextlib.contextmanager
def gdbserver(program, tmp, deadline, console=None, typed=b"", folder=None):
    """gdbserver.exe under wine, serving the program on a loopback port of its own; with a
    terminal.Terminal, the program's output goes to it through wine's console (gdbserver's own
    words too, which it keeps apart) and its input is `typed`, from a file. The program runs in
    `folder` (by default tmp), where gdbserver runs."""
    wine = need("wine", "dpkg --add-architecture i386; apt-get install wine wine32")
    if not os.path.isfile(GDBSERVER_EXE):
        raise Failure("%s is missing: install it (apt-get install gdb-mingw-w64-target)" % GDBSERVER_EXE)
    env = {**os.environ, "WINEPREFIX": prefix(os.environ), "WINEDEBUG": "-all"}
    os.makedirs(os.path.dirname(env["WINEPREFIX"]), exist_ok=True)
    # What ran in the prefix before: any wine process that was not there is this walk's.
    before = {(pid, procfs.started(pid)) for pid, _ in of_prefix(env["WINEPREFIX"])}
    said = ""
    typed_path = os.path.join(tmp, "typed")
    with open(typed_path, "wb") as f:
        f.write(typed)
    for _ in range(3):  # another process may take the port between its choice and its use
        port = free_port()
        log = os.path.join(tmp, "gdbserver-%d.log" % port)
        first = len(console.said) if console is not None else 0
        with open(log, "wb") as out, open(typed_path, "rb") as given:
            shown = console.follower if console is not None else out
            proc = subprocess.Popen([wine, GDBSERVER_EXE, "127.0.0.1:%d" % port, program], stdin=given,
                                    stdout=shown, stderr=shown, env=env, cwd=folder or tmp, start_new_session=True,
                                    preexec_fn=dies_with_walk())

        def words():
            if console is None:
                with open(log, "rb") as f:
                    return f.read().decode(errors="replace")
            return console.shown_since(first)

        try:
            while proc.poll() is None and time.monotonic() < deadline:
                if "Listening on port" in words():
                    yield "127.0.0.1:%d" % port
                    return
                time.sleep(0.05)
        finally:
            kill_group(proc)
            wait_for_wine(env, before, deadline)
        if time.monotonic() >= deadline:
            raise Failure("gdbserver.exe did not start under wine in time: try a longer --timeout (wine's first start is slow)")
        said = last_words(words())
        if "bind" not in said.lower():  # anything but a port taken is no reason to try again
            break
    raise Failure("gdbserver.exe would not serve the program under wine (prefix %s): %s"
                  % (env["WINEPREFIX"], said or "it said nothing"))


def of_prefix(prefix_path):
    """(pid, argv) of the running processes of the prefix, found by the WINEPREFIX they were started with."""
    wanted = ("WINEPREFIX=" + prefix_path).encode()
    return [(pid, argv) for pid, argv in procfs.processes() if wanted in procfs.environment(pid)]


def wait_for_wine(env, before, deadline):
    """Until the wineserver this walk started, and the services it started, have gone too;
    at the deadline they are ended. A server that ran before the walk is left to its owner."""
    def ours():
        return [(pid, argv) for pid, argv in of_prefix(env["WINEPREFIX"]) if (pid, procfs.started(pid)) not in before]

    wineserver = shutil.which("wineserver")
    if wineserver is None or not any("wineserver" in argv[0] for _, argv in ours()):
        return
    try:
        run_bounded([wineserver, "-w"], deadline, env=env)
    except subprocess.TimeoutExpired:
        for pid, _ in ours():
            try:
                os.kill(pid, signal.SIGKILL)
            except (ProcessLookupError, PermissionError):
                pass
