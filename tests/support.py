"""What the tests share: the walkthrough run as a user runs it, and the expected table."""

import fcntl
import json
import os
import pty
import re
import select
import signal
import subprocess
import sys
import termios
import time

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
WALK = os.path.join(os.path.dirname(HERE), "walk", "walk.py")
sys.path.insert(0, os.path.dirname(HERE))  # the walk's package, found as walk/walk.py finds it
from walk.judge import answers  # noqa: E402
from walk.judge import checking  # noqa: E402
from walk.system import procfs  # noqa: E402
from walk.model import records  # noqa: E402

UNSET = "\u2014"
WALK_SECONDS = 180  # a walk under wine on a busy machine, with room to spare


def end(proc):
    """Kills a process started in a session of its own, its group and whatever else it started."""
    doomed = procfs.descendants(proc.pid)  # before they lose their parent
    for kill, target in [(os.killpg, proc.pid)] + [(os.kill, pid) for pid in doomed]:
        try:
            kill(target, signal.SIGKILL)
        except (ProcessLookupError, PermissionError):
            pass


def run(command, timeout, input=None, **how):  # pylint: disable=redefined-builtin
    """subprocess.run, but its deadline ends the command and all it started, and fails the test."""
    if input is not None:
        how["stdin"] = subprocess.PIPE
    how.setdefault("stdin", subprocess.DEVNULL)
    with subprocess.Popen(command, start_new_session=True, **how) as proc:
        try:
            out, err = proc.communicate(input, timeout=timeout)
        except subprocess.TimeoutExpired:
            end(proc)
            try:
                proc.communicate(timeout=10)
            except subprocess.TimeoutExpired:
                pass  # something outside its reach still holds the output open
            raise AssertionError("%s did not end within %g s: killed" % (os.path.basename(command[0]), timeout)) from None
    return subprocess.CompletedProcess(command, proc.returncode, out, err)


def program():
    return os.environ["PROGRAM"]


def traced(pid):
    """Whether a debugger holds the process: the program, mid-walk."""
    return (procfs_status(pid).get("TracerPid") or "0") != "0"


def catches(pid, signum):
    """Whether the process has a handler of its own for the signal."""
    return bool(int(procfs_status(pid).get("SigCgt") or "0", 16) & (1 << (signum - 1)))


def procfs_status(pid):
    try:
        with open("/proc/%d/status" % pid, encoding="utf-8") as f:
            return dict(line.rstrip("\n").split(":\t", 1) for line in f if ":\t" in line)
    except OSError:
        return {}


class Gate:
    """Lets tests/gate_walk.cpp's loop end, however fast the machine: SIGUSR1 to the program once
    it catches it, the walk has run `after` seconds and, if given, what the walk shows matches `shown`."""

    def __init__(self, after=0.0, shown=None, timeout=WALK_SECONDS):
        self.started = time.monotonic()
        self.after, self.shown = after, shown
        self.deadline = self.started + timeout
        self.opened = False

    def __call__(self, walk, shown=""):
        if self.opened:
            return
        if time.monotonic() > self.deadline:
            raise AssertionError("the gate walk's program never came to its loop")
        if time.monotonic() - self.started < self.after or self.shown is not None and not re.search(self.shown, shown):
            return
        for pid in procfs.descendants(walk.pid):
            if traced(pid) and catches(pid, signal.SIGUSR1):
                os.kill(pid, signal.SIGUSR1)
                self.opened = True
                return

    def walk(self, command, env=None, timeout=WALK_SECONDS):
        """(status, standard output, standard error) of a walk not at a terminal, the gate opened as it runs."""
        with subprocess.Popen(command, env=env, start_new_session=True, stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True) as proc:
            try:
                while proc.poll() is None and time.monotonic() < self.started + timeout:
                    self(proc)
                    time.sleep(0.02)
                out, err = proc.communicate(timeout=max(self.started + timeout - time.monotonic(), 1))
            finally:
                end(proc)
        return proc.returncode, out, err


def runner():
    """What runs the program here: nothing for a native build, wine for Windows."""
    return [os.environ["PROGRAM_RUNNER"]] if os.environ.get("PROGRAM_RUNNER") else []


def runner_environment():
    """What the runner itself needs even when the program is given an empty environment."""
    return {k: os.environ[k] for k in ("WINEPREFIX", "WINEDEBUG", "HOME") if runner() and k in os.environ}


def debugger():
    """The debugger these tests drive: gdb unless the test says otherwise."""
    return os.environ.get("DEBUGGER", "gdb")


def controlling_terminal():
    """Makes the pseudo-terminal on standard input the process's own, so that Ctrl-C there interrupts it."""
    fcntl.ioctl(0, termios.TIOCSCTTY, 0)


def in_terminal(command, env=None, keys=(), prompt=None, timeout=WALK_SECONDS, watch=None, stdout=None):
    """(status, all the terminal showed) of a command run at a pseudo-terminal of its own,
    typing each of keys once prompt has been shown one more time; ended at the deadline.
    watch(proc, shown), if given, is called as it runs, some five times a second at least;
    stdout: a file its standard output goes to instead of the terminal."""
    leader, follower = pty.openpty()
    shown = b""
    answered = 0
    deadline = time.monotonic() + timeout
    with subprocess.Popen(command, env=env, start_new_session=True, preexec_fn=controlling_terminal,
                          stdin=follower, stdout=follower if stdout is None else stdout, stderr=follower) as proc:
        os.close(follower)
        try:
            while time.monotonic() < deadline:
                ready, _, _ = select.select([leader], [], [], 0.2)
                if ready:
                    try:
                        chunk = os.read(leader, 65536)
                    except OSError:  # the command has ended and closed the terminal
                        break
                    if not chunk:
                        break
                    shown += chunk
                if watch is not None:
                    watch(proc, shown.decode(errors="replace"))
                if answered < len(keys) and shown.count(prompt) > answered:
                    os.write(leader, keys[answered])
                    answered += 1
                elif not ready and proc.poll() is not None:
                    break  # ended, and all it wrote is read
            text = shown.decode(errors="replace").replace("\r\n", "\n")
            if time.monotonic() >= deadline:
                raise AssertionError("%s did not end within %g s; it showed:\n%s" % (command[0], timeout, text))
            return proc.wait(timeout=10), text
        finally:
            end(proc)
            os.close(leader)


def walk_command(*args, debugger_name=None):
    """The walkthrough's command line, as a user would type it."""
    return [sys.executable, WALK, "--debugger", debugger_name or debugger(), *args]


def case_arguments(case, windows=False):
    """The walk's arguments for a case of programs/expected.json: its program as the build made it, or its
    "source" as a learner's own file, which the walk compiles as it compiles theirs (into the cache that
    XDG_CACHE_HOME names: give each test a cache of its own)."""
    given = [a.replace("{programs}", os.path.join(HERE, "programs")) for a in case["args"]]
    if "source" in case:
        return [os.path.join(HERE, "programs", case["source"]), *given]
    return ["--program", os.path.join(os.environ["PROGRAMS"], "program_" + case["program"] + (".exe" if windows else "")), *given]


def run_walk(*args, env=None, debugger_name=None):
    return run(walk_command(*args, debugger_name=debugger_name), WALK_SECONDS,
               stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=env)


def walk_json(prog=None, *args, debugger_name=None, env=None):
    done = run_walk("--json", "--program", prog or program(), *args, debugger_name=debugger_name, env=env)
    if done.returncode != 0:
        raise AssertionError("the walk failed: " + done.stderr.strip())
    return json.loads(done.stdout)


EXPECTED = os.path.join(HERE, "steps.expected")


def expected_steps(path=EXPECTED):
    """The expected table, one dict a step, in the walk's own terms."""
    def value(cell):
        return None if cell.unset else int(cell.text)

    with open(path, encoding="utf-8") as f:
        table = answers.parse(f.read(), os.path.basename(path))
    return [{"step": int(label), "tab": [int(x) for x in row["tab"].text.split(",")], "wsk": value(row["wsk"]),
             **{name: value(row[name]) for name in "bcde"}} for label, (_, row) in table.rows.items()]


def wrong_cells(walk, path=EXPECTED):
    """Every cell of the expected table that the walk shows otherwise, one line each, by the learner's own check."""
    with open(path, encoding="utf-8") as f:
        table = answers.parse(f.read(), os.path.basename(path))
    return ["step %s, %s: expected %s, the debugger shows %s" % (m.step, m.cell.column, m.cell.text, m.verdict.shown)
            for m in checking.check(table, walk, os.path.basename(path)) if not m.verdict.right]


def fields(record):
    """{name: value} of main's values at a step, read through the walk's reader; and the innermost
    routine's own values under its name ({"sum": {"n": 3, "s": None}})."""
    out = {value["name"]: value["value"] for value in records.main_values(record)}
    frames = records.frames(record)
    if len(frames) > 1 and frames[-1]["function"] not in out:
        out[frames[-1]["function"]] = {v["name"]: v["value"] for v in frames[-1]["values"]}
    return out


def shown(record):
    """A walk record reduced to what the expected table holds."""
    now = fields(record)
    cursor = now["wsk"]
    return {
        "step": record["step"],
        "tab": now["tab"],
        "wsk": None if cursor is None else cursor["position"],
        **{name: now[name] for name in "bcde"},
    }
