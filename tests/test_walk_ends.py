"""However the walk ends, nothing it started outlives it: no process, no temporary file."""

import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

import support

from walk.debuggers import debugger
from walk.system import procfs
from walk.system import process
from walk.system.process import CANNOT_WALK, CUT_BY_TIMEOUT, PROGRAM_LEFT

# How long a walk may take here, and how long the kernel and wine may take
# to end what a killed walk left.
WALK_DEADLINE = 120
GONE_DEADLINE = 20


def mentioning(text):
    """Live processes whose command line holds text."""
    return [pid for pid, argv in procfs.processes() if any(text in word for word in argv) and not zombie(pid)]


def zombie(pid):
    got = procfs.stat(pid)
    return got is None or got[1] == "Z"


class Family(unittest.TestCase):
    """The walk finds what it started from each thread's list of children: the same as reading every process."""

    def test_children_grandchildren_and_zombies(self):
        # a child that starts a grandchild and waits; another that has ended and is not yet reaped
        parent = subprocess.Popen([sys.executable, "-c", "import subprocess; subprocess.run(['sleep', '60'])"])
        self.addCleanup(parent.wait)
        self.addCleanup(parent.kill)
        ended = subprocess.Popen(["true"])
        self.addCleanup(ended.wait)
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            family = procfs.family(os.getpid())
            if len(procfs.descendants(parent.pid, family)) == 1 and family.get(ended.pid, (0, ""))[1] == "Z":
                break
            time.sleep(0.05)
        grandchild = procfs.descendants(parent.pid, family)
        self.assertEqual(len(grandchild), 1, family)
        self.addCleanup(lambda: os.kill(grandchild[0], signal.SIGKILL) if not zombie(grandchild[0]) else None)
        self.assertEqual(family[parent.pid][0], os.getpid())
        self.assertEqual(family[grandchild[0]][0], parent.pid)
        self.assertEqual(family[ended.pid][:2], (os.getpid(), "Z"))
        everyone = procfs.table()
        self.assertEqual(sorted(procfs.descendants(os.getpid(), family)), sorted(procfs.descendants(os.getpid(), everyone)))


traced = support.traced


catches = support.catches


def still_running(seen):
    """Those of the (pid, start time) pairs whose process is alive; zombies are not."""
    alive = []
    for pid, started in seen:
        now = procfs.stat(pid)
        if now is not None and now[1] != "Z" and now[2] == started:
            alive.append(pid)
    return alive


def came_back(seconds=1):
    """The processes that come back to this test, their subreaper, within `seconds` of a walk's end: what
    the walk left alive. Each is killed and reaped as it comes, and counted: a look at what lives would
    miss a process that forks and exits at once, but not its successor's return."""
    back = set()
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        for pid in procfs.children(os.getpid()):
            back.add(pid)
            try:
                os.kill(pid, signal.SIGKILL)  # this test's own child: no other's until it is reaped
            except ProcessLookupError:
                pass
        try:
            while os.waitpid(-1, os.WNOHANG)[0]:
                pass
        except ChildProcessError:
            pass
        time.sleep(0.001)
    return sorted(back)


def end_below():
    """Ends whatever this process holds, a chain that forks as it goes too: the walk's own way."""
    debugger.end_strays(set())
    came_back(0.1)


def wine_of(prefix):
    """Live processes of a wine prefix: its wineserver, its services, its programs."""
    wanted = ("WINEPREFIX=" + prefix).encode()
    return [pid for pid in procfs.pids() if wanted in procfs.environment(pid) and not zombie(pid)]


def kill(pids):
    for pid in pids:
        try:
            os.kill(pid, signal.SIGKILL)
        except ProcessLookupError:
            pass


def wait_until(gone, deadline=GONE_DEADLINE):
    """gone()'s last answer once it is empty or the deadline has passed."""
    end = time.monotonic() + deadline
    left = gone()
    while left and time.monotonic() < end:
        time.sleep(0.1)
        left = gone()
    return left


class Walk:
    """One walk, run as a user runs it, with its own temporary folder, watched
    for every process it starts."""

    def __init__(self, test, *args, env=None, program=None, form=("--json",)):
        self.folder = None  # the walk's temporary folder, once its debugger runs there
        self.seen = set()
        self.ran = set()  # (pid, what it ran) of each process as it was seen
        self.out = tempfile.TemporaryFile()
        test.addCleanup(self.out.close)
        environ = {**os.environ, **(env or {})}
        # a native build's tests walk a program long enough to be caught stepping; wine's walks are slow enough
        what = ["--program", program or os.environ.get("LONG_WALK", support.program())] if program != "" else []
        self.proc = subprocess.Popen(support.walk_command(*what, *form, *args), env=environ,
                                     stdin=subprocess.DEVNULL, stdout=self.out, stderr=subprocess.PIPE, text=True)
        test.addCleanup(self.end)

    def end(self):
        """Whatever the test found, nothing of this walk is left to the next one."""
        if self.proc.poll() is None:
            self.proc.kill()
        self.proc.wait(timeout=WALK_DEADLINE)
        self.proc.stderr.close()
        kill(still_running(self.seen))
        if self.folder is not None:
            kill(mentioning(self.folder))  # what the program left that the test never saw

    def note(self):
        # from the walk's own lists of children: reading every process there is took a look 0.4 s, and
        # missed a short walk, while another test's program forked thousands of times a second
        for pid in procfs.descendants(self.proc.pid, procfs.family(self.proc.pid)):
            got = procfs.stat(pid)
            if got is not None:
                self.seen.add((pid, got[2]))
                self.ran.add((pid, os.path.basename((argv(pid) or [""])[0])))
            if self.folder is None:
                # the debugger works there; wine's gdbserver, which runs where the walk was started, as
                # the program does, is given the program's copy there
                try:
                    seen = [os.readlink("/proc/%d/cwd" % pid)]
                except OSError:
                    continue
                seen += [os.path.dirname(word) for word in argv(pid) if os.path.isabs(word)
                         and os.path.basename(word) in ("program", "program.exe")]
                for folder in seen:
                    if os.path.dirname(folder) == os.path.realpath(tempfile.gettempdir()) and os.path.basename(folder).startswith("walk-"):
                        self.folder = folder
                        break

    def until(self, moment):
        """Watches the walk until moment(walk) holds, True, or it ends, False."""
        deadline = time.monotonic() + WALK_DEADLINE
        while self.proc.poll() is None and time.monotonic() < deadline:
            self.note()
            if moment(self):
                return True
            time.sleep(0.01)
        return False

    def finish(self):
        """(exit status, standard error) once the walk has ended."""
        self.until(lambda _: False)
        if self.proc.poll() is None:
            self.proc.kill()
            raise AssertionError("the walk did not end within %d s" % WALK_DEADLINE)
        _, err = self.proc.communicate(timeout=WALK_DEADLINE)
        return self.proc.returncode, err

    def output(self):
        self.out.seek(0)
        return self.out.read().decode()

    # moments of a walk

    def started(self):
        """The walk has its handlers: every signal of the table is caught (one set
        but not yet the next would be lost where the walk began with it ignored)."""
        return all(catches(self.proc.pid, signum) for _, signum, _ in SIGNALS)

    def stepping(self):
        """The program is under the debugger: a traced process that runs the program, not the debugger's
        own fork that is about to (traced already, and named as the debugger, it would be stopped as one)."""
        return any(traced(pid) and not debugger_named(pid) for pid, _ in self.seen) or bool(support.runner() and self.gdbservers())

    def shown(self):
        return self.output().endswith("}\n")

    def steps_written(self):
        """The driver has written a step of the walk to its file."""
        try:
            with open(os.path.join(self.folder, "steps.jsonl"), encoding="utf-8") as f:
                return '"step":' in f.read()
        except (OSError, TypeError):
            return False

    def waiting_for_wine(self):
        """The walk waits for the wineserver it started to go."""
        return any(os.path.basename(words[0]).startswith("wineserver") and "-w" in words
                   for words in map(argv, procfs.descendants(self.proc.pid)) if words)

    def gdbservers(self):
        """gdbserver.exe started by this walk, not another's."""
        return [pid for pid in still_running(self.seen) if any(w.endswith("gdbserver.exe") for w in argv(pid))]


def argv(pid):
    try:
        with open("/proc/%d/cmdline" % pid, "rb") as f:
            return f.read().decode(errors="replace").split("\0")
    except OSError:
        return []


def described(pids):
    """What a failure needs to tell a leak from a slow end: each process's command, state, parent and tracer."""
    said = []
    for pid in pids:
        try:
            with open("/proc/%d/status" % pid, encoding="utf-8") as f:
                status = dict(line.rstrip("\n").split(":\t", 1) for line in f if ":\t" in line)
        except OSError:
            status = {}
        said.append("%d %r (%s, parent %s, tracer %s)" % (pid, " ".join(argv(pid))[:120], status.get("State", "gone"),
                                                         status.get("PPid", "?"), status.get("TracerPid", "?")))
    return "; ".join(said)


def debugger_named(pid):
    """Whether the process runs gdb, or lldb or its server."""
    name = os.path.basename((argv(pid) or [""])[0])
    return name.endswith("gdb") or name.startswith("lldb")


def hang(walk, debugger_only=False):
    """Stops what the walk started, as a debugger that hangs; or the debugger alone
    (gdb, or lldb and its server), leaving the program in the debugger's hands: not a child gdb
    forks to try ptrace out, which no parent-death signal would end once it was stopped."""
    for pid in still_running(walk.seen):
        parent = (procfs.stat(pid) or (None,))[0]
        if debugger_only and not (debugger_named(pid) and (parent == walk.proc.pid or
                                                           os.path.basename(argv(pid)[0]).startswith("lldb-server"))):
            continue
        try:
            os.kill(pid, signal.SIGSTOP)
        except ProcessLookupError:
            pass  # ended since


# Each catchable signal that can end a walk, and when it comes.
SIGNALS = [
    ("SIGTERM mid-walk", signal.SIGTERM, Walk.stepping),
    ("SIGHUP: the terminal closed", signal.SIGHUP, Walk.stepping),
    ("SIGQUIT", signal.SIGQUIT, Walk.stepping),
    ("SIGUSR1", signal.SIGUSR1, Walk.stepping),
    ("SIGUSR2", signal.SIGUSR2, Walk.stepping),
    ("SIGALRM", signal.SIGALRM, Walk.stepping),
    ("SIGPIPE", signal.SIGPIPE, Walk.stepping),
    ("SIGINT mid-walk", signal.SIGINT, Walk.stepping),
    ("SIGINT as the walk starts", signal.SIGINT, Walk.started),
]


class NothingOutlivesTheWalk(unittest.TestCase):
    """However the walk ends, no process it started is left running, nor its temporary folder."""

    def assert_nothing_left(self, walk, files=True):
        left = wait_until(lambda: still_running(walk.seen))
        self.assertEqual(left, [], "a process the walk started is still running: %s" % described(left))
        if walk.folder is None:
            return  # ended before its debugger started
        # wine starts a Windows program from a process of its own: found by the copy it runs
        left = wait_until(lambda: mentioning(walk.folder))
        self.assertEqual(left, [], "a process of this walk's program is still running: %s" % described(left))
        if files:
            self.assertFalse(os.path.exists(walk.folder), "the walk left its temporary folder %s" % walk.folder)

    def test_after_a_walk(self):
        walk = Walk(self, "--into-foo")
        self.assertTrue(walk.until(Walk.stepping), "never saw the program under the debugger")
        status, err = walk.finish()
        self.assertEqual(status, 0, err)
        self.assertEqual(json.loads(walk.output())["exit_status"], 0)
        self.assertIsNotNone(walk.folder, "the debugger ran outside the walk's temporary folder")
        self.assert_nothing_left(walk)

    def test_after_each_signal(self):
        for name, signum, moment in SIGNALS:
            with self.subTest(name):
                walk = Walk(self, "--into-foo")
                self.assertTrue(walk.until(moment), "the walk ended before the signal could be sent")
                walk.note()
                walk.proc.send_signal(signum)
                status, err = walk.finish()
                self.assertEqual(status, 128 + signum, "end the walk with 128 + the signal's number: " + err)
                self.assertNotIn("Traceback", err)
                self.assert_nothing_left(walk)

    def test_after_the_walk_is_killed(self):
        # SIGKILL leaves the walk no time: the kernel ends the debugger (its
        # parent-death signal), and what the debugger holds goes with it. The
        # debugger is stopped first, or it would finish the walk and go anyway.
        # Seen here: gdb's program dies with gdb, lldb's server with lldb and
        # its program with it; under wine gdbserver.exe has the signal too.
        # once a step is written: as the program starts, gdb forks children to try ptrace out, which
        # stop themselves, and one left so by a gdb killed with the walk would outlive it
        walk = Walk(self, "--into-foo")
        self.assertTrue(walk.until(Walk.steps_written), "never saw a step of the walk written")
        walk.note()
        hang(walk, debugger_only=True)
        walk.proc.kill()
        status, _ = walk.finish()
        if walk.folder is not None:  # the one thing a killed walk cannot take with it
            self.addCleanup(shutil.rmtree, walk.folder, True)
        self.assertEqual(status, -signal.SIGKILL)
        self.assert_nothing_left(walk, files=False)

    @unittest.skipIf(support.runner(), "stopping wine's processes would stop the build's shared wineserver's clients")
    def test_after_a_debugger_that_hangs(self):
        walk = Walk(self, "--into-foo", "--timeout", "10")
        self.assertTrue(walk.until(Walk.steps_written), "never saw a step of the walk written")
        walk.note()
        hang(walk)
        status, err = walk.finish()
        # the walk so far is kept: cut where the debugger hung
        self.assertEqual(status, CUT_BY_TIMEOUT, err)
        self.assertTrue(json.loads(walk.output())["steps"], "the steps walked before the debugger hung are lost")
        self.assertIn("cut at step", err)
        self.assert_nothing_left(walk)

    @unittest.skipIf(support.runner(), "a Windows program does not fork")
    def test_after_a_program_that_leaves_a_process_running(self):
        # its child holds what the debugger was given: the walk neither waits for it nor leaves it
        for name in ("fork", "daemon"):
            with self.subTest(name):
                walk = Walk(self, "--timeout", "60", program=os.path.join(os.environ["PROGRAMS"], "program_" + name))
                status, err = walk.finish()
                self.assertEqual(status, 0, err)
                self.assertEqual(json.loads(walk.output())["end"], {"kind": "exit", "status": 2})
                self.assert_nothing_left(walk)
                self.assertGreaterEqual(len({pid for pid, ran in walk.ran if ran == "program"}), 2, "never saw the program's child")


    @unittest.skipIf(support.runner(), "a Windows program does not fork")
    def test_after_a_program_whose_children_hide_from_a_look(self):
        # forks_away: each child forks and exits at once, so that no pid the walk finds lives long;
        # leaves_a_thread: a child whose first thread has ended shows as a zombie. This test is the
        # subreaper of what it starts meanwhile: whatever the walk leaves comes back here, to be seen
        for name in ("forks_away", "leaves_a_thread"):
            with self.subTest(name), process.adopt_orphans():
                self.addCleanup(end_below)
                walk = Walk(self, "--timeout", "60", program=os.path.join(os.environ["PROGRAMS"], "program_" + name))
                status, err = walk.finish()
                self.assertEqual(status, 0, err)
                self.assertEqual(json.loads(walk.output())["end"], {"kind": "exit", "status": 2})
                left = came_back()
                self.assertFalse(left, "what the program started outlived the walk: %d processes came back to the test" % len(left))

    @unittest.skipIf(support.runner(), "a Windows program does not fork")
    def test_what_comes_back_to_the_walk_is_reaped(self):
        # in this process, which the walk makes their subreaper for its time: no zombie is left to it
        got = debugger.walk(os.path.join(os.environ["PROGRAMS"], "program_daemon"), debugger=support.debugger())
        self.assertEqual(got["end"], {"kind": "exit", "status": 2})
        self.assertEqual([pid for pid in procfs.pids() if (procfs.stat(pid) or (0,))[0] == os.getpid()], [],
                         "a process the walk was given is left to it")

def waiting(walk):
    """The program sleeps in its pause(), under the debugger, which waits for it."""
    for pid, _ in walk.seen:
        try:
            with open("/proc/%d/wchan" % pid, encoding="ascii", errors="replace") as f:
                if traced(pid) and "pause" in f.read():
                    return True
        except OSError:
            continue
    return False


@unittest.skipIf(support.runner(), "the Windows program has no debugger of its own to signal")
class SignalledDebugger(unittest.TestCase):
    """A signal another process sends the debugger that runs the program is never blamed on the program,
    nor the walk told a success: gdb, sent SIGINT, stops the program; lldb's server, the program's parent, ends."""

    def test_a_signal_to_the_debugger_from_elsewhere(self):
        walk = Walk(self, "--timeout", "60", program=os.path.join(os.environ["PROGRAMS"], "program_waits"))
        self.assertTrue(walk.until(waiting), "never saw the program wait in pause()")
        program = next(pid for pid, _ in walk.seen if traced(pid))
        os.kill(procfs.stat(program)[0], signal.SIGINT)
        status, err = walk.finish()
        self.assertEqual(status, PROGRAM_LEFT, err)
        end = json.loads(walk.output())["end"]
        server = support.debugger() == "lldb"  # which ends, and says nothing of what ended it
        self.assertEqual((end["kind"], end.get("sent"), end.get("ended"), end.get("signal")),
                         ("debugger", True, server, None if server else "SIGINT"), end)
        NothingOutlivesTheWalk.assert_nothing_left(self, walk)


@unittest.skipIf(support.runner(), "under wine the walk's start alone may take the few seconds these walks are given")
class CutByItsTimeout(unittest.TestCase):
    """A walk its --timeout ends shows the steps walked so far, then where it was cut and what to do."""

    SECONDS = "8"  # past a debugger's start on a busy machine, and far from the longer walk's end

    def cut_walk(self, *args, program=None, form=("--json",)):
        program = os.environ.get("LONGER_WALK") if program is None else program
        walk = Walk(self, "--into-foo", "--timeout", self.SECONDS, "--max-steps", "10000000", *args, program=program, form=form)
        status, err = walk.finish()
        self.assertEqual(status, CUT_BY_TIMEOUT, err)
        self.assertNotIn("Traceback", err)
        self.assertNotIn("broken", err)
        NothingOutlivesTheWalk.assert_nothing_left(self, walk)
        return walk, err

    def assert_cut_line(self, line, last):
        self.assertEqual(line, "cut at step %s after %s s: the walk took longer than its --timeout; "
                               "give it a longer --timeout to see the rest" % (last, self.SECONDS))

    def test_each_form_shows_the_steps_walked(self):
        walk, err = self.cut_walk()
        got = json.loads(walk.output())
        main = [r["step"] for r in got["steps"] if r["sub"] is None]
        self.assertEqual(main, list(range(1, len(main) + 1)))
        self.assertGreater(len(main), 1)
        self.assertEqual(got["end"], {"kind": "cut", "by": "timeout", "seconds": float(self.SECONDS)})
        self.assertIsNone(got["exit_status"])
        last = got["steps"][-1]
        label = str(last["step"]) if last["sub"] is None else "%d.%d" % (last["step"], last["sub"])
        self.assert_cut_line(err.splitlines()[-1][len("walk: "):], label)

        walk, _ = self.cut_walk(form=())
        table = walk.output().splitlines()
        rows = [line.split()[0] for line in table[4:-2] if line[:4].strip() and not line.startswith(" " * 7)]
        self.assertGreater(len(rows), 1)
        self.assert_cut_line(table[-1], rows[-1])

        page = os.path.join(tempfile.mkdtemp(prefix="walk-ends-page-"), "walk.html")
        self.addCleanup(shutil.rmtree, os.path.dirname(page))
        walk, err = self.cut_walk("--page", page, form=())
        self.assertRegex(walk.output(), r"^wrote .*walk\.html \([1-9]\d* steps,")
        self.assertIn("cut at step", err)
        with open(page, encoding="utf-8") as f:
            self.assertIn('"end":{"kind":"cut","by":"timeout","seconds":%s' % float(self.SECONDS), f.read())

    def test_a_learners_own_file_is_never_blamed_on_a_build(self):
        # cut short, and too short to begin: either way no build to rebuild
        folder = tempfile.mkdtemp(prefix="walk-ends-own-")
        self.addCleanup(shutil.rmtree, folder)
        longer = os.path.join(folder, "longer_walk.cpp")
        with open(os.path.join(support.HERE, "long_walk.cpp"), encoding="utf-8") as f, \
                open(longer, "w", encoding="utf-8") as out:
            out.write("#define PASSES 100000\n" + f.read())
        _, err = self.cut_walk(longer, program="")
        # the compile took some of the --timeout, and the walk was cut when the rest was up: said to a tenth of a second
        self.assertRegex(err.splitlines()[-1], r"cut at step \S+ after \d+(\.\d)? s: ")
        # a program that never comes to main, built and of the learner's: however fast the machine,
        # neither walk can begin in time (the learner's may not even finish compiling)
        for own, blames in ((True, False), (False, True)):
            with self.subTest(own_file=own):
                what = [os.path.join(support.HERE, "never_main.cpp")] if own else ["--program", os.environ["PROGRAM_NEVER_MAIN"]]
                done = support.run_walk(*what, "--timeout", "3")
                self.assertEqual(done.returncode, CANNOT_WALK, done.stderr)
                self.assertIn("longer --timeout", done.stderr)
                self.assertEqual("build may be broken" in done.stderr, blames, done.stderr)


@unittest.skipUnless(support.runner(), "a native walk has nothing to wait for once it is shown")
class WineOfItsOwn(unittest.TestCase):
    """A walk whose wine prefix no wineserver serves yet starts wine's server
    and services: they go when it does, and waiting for them loses nothing."""

    @classmethod
    def setUpClass(cls):
        cls.home = tempfile.mkdtemp(prefix="walk-ends-wine-")
        cls.prefix = os.path.join(cls.home, "prefix")

    @classmethod
    def tearDownClass(cls):
        kill(wine_of(cls.prefix))  # a stopped server would not hear wineserver -k
        shutil.rmtree(cls.home, True)

    def walk(self, *args):
        return Walk(self, *args, env={"WINEPREFIX": self.prefix})

    def test_wine_goes_with_the_walk(self):
        walk = self.walk()
        status, err = walk.finish()
        self.assertEqual(status, 0, err)
        self.assertEqual(wait_until(lambda: wine_of(self.prefix)), [], "wine's server or services outlived the walk")

    def test_a_signal_while_wine_goes_keeps_the_walk(self):
        # wine's server lingers a few seconds after its last client: on a busy machine it can be gone
        # before the walk looks, and then there is nothing to wait for; the moment is tried again
        for _ in range(3):
            walk = self.walk()
            if walk.until(Walk.waiting_for_wine):
                break
            status, err = walk.finish()
            self.assertEqual(status, 0, err)
        else:
            self.fail("the walk never waited for the wineserver it started, in three walks")
        walk.proc.send_signal(signal.SIGINT)
        status, err = walk.finish()
        self.assertEqual(walk.output()[-2:], "}\n", "the walk was lost")
        self.assertEqual(json.loads(walk.output())["exit_status"], 0)
        self.assertEqual(status, 130, err)
        self.assertEqual(wait_until(lambda: wine_of(self.prefix)), [], "wine's server or services outlived the walk")

    def test_a_stopped_wineserver_is_waited_for_no_longer_than_the_timeout(self):
        walk = self.walk("--timeout", "15")
        self.assertTrue(walk.until(Walk.shown), "the walk ended before it was shown")
        stopped = [pid for pid in wine_of(self.prefix) if "wineserver" in argv(pid)[0]]
        self.addCleanup(kill, stopped)  # whatever the walk did, the next test meets no stopped server
        for pid in stopped:
            os.kill(pid, signal.SIGSTOP)
        status, err = walk.finish()
        self.assertEqual(status, 0, err)
        self.assertEqual(wait_until(lambda: wine_of(self.prefix)), [], "the stopped wineserver was left behind")


# The walk loaded, not run, and a signal whose exception Python prints and
# drops, as it does in a weak reference's callback (or one run as an import ends).
LOADED = """
import os, runpy, signal, sys, weakref
loaded = runpy.run_path(sys.argv[1], run_name="walk_cli")
def run():
    return loaded["run"](loaded["HELD"])
sys.argv = sys.argv[1:]
class Thing:
    pass
def drop_a_signal():
    thing = Thing()
    ref = weakref.ref(thing, lambda _: os.kill(os.getpid(), signal.SIGINT))
    del thing
"""

SIGNAL_DROPPED = LOADED + """
signal.pthread_sigmask(signal.SIG_SETMASK, loaded["HELD"])  # as run() puts it back, before main
drop_a_signal()
sys.exit(run())
"""

# The same, dropped while the debugger runs a line that never ends: the walk
# must not wait for its deadline.
SIGNAL_DROPPED_MID_WALK = LOADED + """
from walk.debuggers import debugger
read, reads = debugger.Journal.read, []
def reading(journal):
    reads.append(1)
    if len(reads) == 3:  # the debugger has run a while
        drop_a_signal()
    return read(journal)
debugger.Journal.read = reading
sys.exit(run())
"""

FOREVER = "int main()\n{\n    for (;;) {\n    }\n}\n"


class LostSignal(unittest.TestCase):
    def test_a_signal_whose_exception_python_dropped_still_ends_the_walk(self):
        folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, folder, ignore_errors=True)
        forever = os.path.join(folder, "forever.cpp")
        with open(forever, "w", encoding="utf-8") as f:
            f.write(FOREVER)
        for when, script, what in (("before the walk", SIGNAL_DROPPED, ["--program", support.program()]),
                                   ("mid-walk", SIGNAL_DROPPED_MID_WALK, [forever, "--timeout", "600"])):
            with self.subTest(when=when):
                command = support.walk_command("--json", *what)
                # well within the walk's own deadline: it ends on the signal, not at its --timeout
                done = support.run([command[0], "-c", script, *command[1:]], WALK_DEADLINE,
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
                self.assertIn("Exception ignored", done.stderr, "the signal's exception was not dropped: the case shows nothing")
                self.assertEqual((done.returncode, done.stdout), (128 + signal.SIGINT, ""), done.stderr)


# The walk run as walk/walk.py runs it, with SIGINT sent to it at the line of its start-up that
# argv[1] counts to (walk.py's and the command line's module-level lines, and run()'s until it
# calls main), each line as Python traces it, from the first line where the walk holds or catches
# the signal (before that it is Python's own); told on standard error how many lines there were.
SIGNAL_AT_LINE = """
import os, runpy, signal, sys
at, walk = int(sys.argv[1]), sys.argv[2]
files = {os.path.realpath(walk), os.path.join(os.path.dirname(os.path.realpath(walk)), "cli", "main.py")}
lines, started = [0], [False]
def trace(frame, event, _):
    code = frame.f_code
    if event == "call" and code.co_name == "main" and code.co_filename in files:
        started[0] = True
    if started[0] or code.co_filename not in files or code.co_name not in ("<module>", "run"):
        return None
    if event == "line" and (signal.getsignal(signal.SIGINT) is not signal.default_int_handler
                            or signal.SIGINT in signal.pthread_sigmask(signal.SIG_BLOCK, [])):
        lines[0] += 1
        if lines[0] == at:
            os.kill(os.getpid(), signal.SIGINT)
    return trace
sys.argv = sys.argv[2:]
sys.settrace(trace)
try:
    runpy.run_path(walk, run_name="__main__")
finally:
    sys.settrace(None)
    sys.stderr.write("lines %d\\n" % lines[0])
"""


class StartUp(unittest.TestCase):
    """A signal that comes as the walk starts ends it as any other does: 128 + its number, nothing said."""

    def test_a_signal_at_any_line_of_the_start_ends_the_walk_as_documented(self):
        def walk_signalled_at(line):
            command = support.walk_command("--help")
            return support.run([command[0], "-c", SIGNAL_AT_LINE, str(line), *command[1:]], WALK_DEADLINE,
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)

        counted = walk_signalled_at(0)
        self.assertEqual(counted.returncode, 0, counted.stderr)
        lines = int(counted.stderr.split()[-1])
        self.assertGreater(lines, 20, "the start-up was not traced")
        for line in range(1, lines + 1):
            with self.subTest(line=line):
                done = walk_signalled_at(line)
                said = re.sub(r"^lines \d+\n", "", done.stderr, flags=re.M)
                self.assertEqual((done.returncode, done.stdout, said), (128 + signal.SIGINT, "", ""))


if __name__ == "__main__":
    sys.exit(unittest.main(verbosity=2))
