"""Starts and stops the one wineserver the Windows tests share.

    wine_fixture.py start WINE WINESERVER
    wine_fixture.py stop WINE WINESERVER

with WINEPREFIX set. start first ends a server an earlier run left in the
prefix: a run that was interrupted leaves a persistent one, and waiting for
that to go would never end. Every wine command has a deadline.
"""

import os
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))  # the walk's package
from walk.system import procfs  # noqa: E402

INIT_LIMIT = 300  # a new prefix takes 10 s here, a slow machine many times that
WAIT_LIMIT = 60  # wineserver -w: the services end a few seconds after the last program
QUICK_LIMIT = 20


class Failure(Exception):
    pass


def wine_processes(prefix):
    """The wine processes of this prefix: its server, wine's services and programs."""
    wanted = ("WINEPREFIX=" + prefix).encode()
    mine = {os.getpid(), os.getppid()}
    found = []
    for pid, argv in procfs.processes():
        name = argv[0].replace("\\", "/").rsplit("/", 1)[-1].lower()
        if pid not in mine and (name.startswith("wine") or name.endswith(".exe")) and wanted in procfs.environment(pid):
            found.append(pid)
    return found


def run(command, limit, what, env):
    """Runs a wine command with its output in a file: wine's services keep
    what they inherit open, and a pipe would never close."""
    with tempfile.TemporaryFile() as out:
        proc = subprocess.Popen(command, env=env, stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.STDOUT,
                                start_new_session=True)
        try:
            code = proc.wait(timeout=limit)
        except subprocess.TimeoutExpired:
            try:
                os.killpg(proc.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            proc.wait()
            raise Failure("%s did not finish in %d s" % (what, limit)) from None
        out.seek(0)
        said = out.read().decode(errors="replace").strip()
    if code != 0:
        raise Failure("%s failed (status %d)%s" % (what, code, (": " + said.splitlines()[-1]) if said else ""))


def end_prefix(wineserver, env):
    """No wine process of the prefix left: asked through wineserver -k, then killed."""
    prefix = env["WINEPREFIX"]
    if not wine_processes(prefix):
        return
    try:
        run([wineserver, "-k"], QUICK_LIMIT, "wineserver -k", env)
    except Failure:
        pass  # a stopped or wedged server: it is killed below
    deadline = time.monotonic() + QUICK_LIMIT
    while time.monotonic() < deadline:
        left = wine_processes(prefix)
        if not left:
            return
        for pid in left:
            try:
                os.kill(pid, signal.SIGKILL)
            except (ProcessLookupError, PermissionError):
                pass
        time.sleep(0.1)
    raise Failure("wine processes of %s would not end: %s" % (prefix, " ".join(map(str, wine_processes(prefix)))))


def start(wine, wineserver, env):
    end_prefix(wineserver, env)
    try:
        run([wine, "wineboot", "--init"], INIT_LIMIT, "wineboot --init", env)
        run([wineserver, "-w"], WAIT_LIMIT, "wineserver -w (waiting for wine's set-up to end)", env)
        # persistent, so that the tests share one server; it detaches itself
        run([wineserver, "-p"], QUICK_LIMIT, "wineserver -p", env)
        if not wine_processes(env["WINEPREFIX"]):
            raise Failure("wineserver -p started no server")
    except Failure:
        end_prefix(wineserver, env)  # a set-up that failed leaves nothing behind
        raise


def stop(_wine, wineserver, env):
    end_prefix(wineserver, env)


def main():
    if len(sys.argv) != 4 or sys.argv[1] not in ("start", "stop") or "WINEPREFIX" not in os.environ:
        print("usage: WINEPREFIX=... wine_fixture.py start|stop WINE WINESERVER", file=sys.stderr)
        return 2
    env = dict(os.environ, WINEDEBUG=os.environ.get("WINEDEBUG", "-all"))
    try:
        (start if sys.argv[1] == "start" else stop)(sys.argv[2], sys.argv[3], env)
    except Failure as err:
        print("wine %s: %s" % (sys.argv[1], err), file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
