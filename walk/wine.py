"""gdbserver.exe under wine, for walking the Windows build."""

import contextlib
import os
import shutil
import socket
import subprocess
import time

import procfs
from process import Failure, kill_group, need

GDBSERVER_EXE = "/usr/share/win32/gdbserver.exe"


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


@contextlib.contextmanager
def gdbserver(program, tmp, deadline):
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


def wineservers(prefix):
    """Running wineservers of the prefix, found by the WINEPREFIX they were started with."""
    wanted = ("WINEPREFIX=" + prefix).encode()
    return [pid for pid, argv in procfs.processes() if "wineserver" in argv[0] and wanted in procfs.environment(pid)]


def wait_for_wineserver(env):
    """Until the wineserver this walk started, and the services it started, have gone too."""
    wineserver = shutil.which("wineserver")
    if wineserver is not None:
        try:
            subprocess.run([wineserver, "-w"], env=env, timeout=30, check=False,
                           stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        except subprocess.TimeoutExpired:
            pass
