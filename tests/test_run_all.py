"""tests/run-all itself: its summary, its command line, signals, its lock on a
build folder and --install; and the package list against what the builds need.

Most cases run a copy of run-all in a scratch tree with fake cmake, git, dpkg
and apt-get first on PATH; the fakes write what they were asked to a log.
"""

import fcntl
import importlib.machinery
import importlib.util
import itertools
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import textwrap
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
RUN_ALL = os.path.join(HERE, "run-all")
sys.dont_write_bytecode = True
sys.path.insert(0, ROOT)  # the walk's package
from walk.system import procfs  # noqa: E402


def load_script(name):
    """tests/run-all or tests/install as a module."""
    loader = importlib.machinery.SourceFileLoader(name.replace("-", "_"), os.path.join(HERE, name))
    module = importlib.util.module_from_spec(importlib.util.spec_from_loader(loader.name, loader))
    loader.exec_module(module)
    return module


# The fakes. Each appends "name argv..." to $FAKE_LOG.
FAKE_CMAKE = r'''
import os, signal, subprocess, sys, time
if sys.argv[1:] == ["--list-presets=all"]:
    # as cmake 3.25 lists them; $FAKE_PRESETS: "kind:name,name kind:..." instead
    listed = os.environ.get("FAKE_PRESETS", "test:debug,clang,sanitize,i386,windows "
                                            "workflow:walk,debug,clang,sanitize,i386,windows")
    for kind in listed.split():
        kind, _, names = kind.partition(":")
        print("Available %s presets:\n" % kind)
        for name in filter(None, names.split(",")):
            print('  "%s"' % name)
        print()
    if os.environ.get("FAKE_PRESETS_ERROR"):
        sys.stderr.write(os.environ["FAKE_PRESETS_ERROR"] + "\n")
        sys.exit(1)
    sys.exit(0)
log = open(os.environ["FAKE_LOG"], "a")
log.write("cmake %s cwd=%s\n" % (" ".join(sys.argv[1:]), os.getcwd())); log.flush()
build = sys.argv[-1]
how = os.environ.get("FAKE_CMAKE_" + build, os.environ.get("FAKE_CMAKE", ""))
print("the workflow of " + build, flush=True)
def stopped(signum, _):
    log.write("cmake got %s\n" % signal.Signals(signum).name); log.flush()
    sys.exit(1)
for s in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
    signal.signal(s, stopped)
pids = os.environ.get("FAKE_PIDS")
def spawn(name, code, **options):
    """A child that writes its pid to $FAKE_PIDS/name and sleeps."""
    return subprocess.Popen([sys.executable, "-c", "import os, signal, sys, time\n" + code +
                             "open(sys.argv[1] + '.tmp', 'w').write(str(os.getpid()))\n"
                             "os.rename(sys.argv[1] + '.tmp', sys.argv[1])\n"
                             "time.sleep(600)", os.path.join(pids, build + "." + name)], **options)
if how in ("hang", "leave", "serve"):
    # daemonized, as a wineserver: its parent gone, it is nobody's child here
    spawn("daemon", "os.setsid()\nif os.fork(): os._exit(0)\n").wait()
if how == "serve":
    # A server, and a program run with an empty environment, live as long as
    # this build's tests, whatever other builds do.
    spawn("bare", "os.setsid()\nif os.fork(): os._exit(0)\n", env={}).wait()
    servers = []
    for name in ("daemon", "bare"):
        while not os.path.exists(os.path.join(pids, build + "." + name)):
            time.sleep(0.05)
        servers.append(int(open(os.path.join(pids, build + "." + name)).read()))
    def alive(pid):
        try:
            return open("/proc/%d/stat" % pid).read().rsplit(")", 1)[1].split()[0] != "Z"
        except OSError:
            return False
    # until another build's leftover has been ended, as that build ended
    deadline = time.time() + 20
    while time.time() < deadline:
        others = [n for n in os.listdir(pids) if n.endswith(".daemon") and not n.startswith(build + ".")]
        if others and not alive(int(open(os.path.join(pids, others[0])).read())):
            break
        time.sleep(0.05)
    time.sleep(0.5)
    for server in servers:
        if not alive(server):
            log.write("cmake lost its server\n"); log.flush()
            sys.exit(5)
        os.kill(server, signal.SIGKILL)
if how == "hang":
    # one that ignores the signal, and one in a session of its own as the walk's debugger is
    spawn("stubborn", "for s in (1, 2, 15): signal.signal(s, signal.SIG_IGN)\n")
    spawn("session", "", start_new_session=True)
    while True:
        time.sleep(1)
busy = os.environ.get("FAKE_BUSY")
if busy:
    # busy until busy.done appears, or for $FAKE_HOLD seconds; made at once
    # with the check, or two copies started together would both miss the other
    try:
        os.close(os.open(busy, os.O_WRONLY | os.O_CREAT | os.O_EXCL))
    except FileExistsError:
        log.write("cmake overlapped\n"); log.flush()
        open(busy + ".done", "w").close()
        sys.exit(3)
    until = time.time() + float(os.environ.get("FAKE_HOLD", "20"))
    while not os.path.exists(busy + ".done") and time.time() < until:
        time.sleep(0.05)
    os.remove(busy)
os.makedirs(os.path.join("build", build), exist_ok=True)
with open(os.path.join("build", build, "junit.xml"), "w") as f:
    f.write(os.environ.get("FAKE_JUNIT") or '<testsuite><testcase name="t" status="run"/></testsuite>')
sys.exit(int(os.environ.get("FAKE_CMAKE_STATUS", "0")))
'''

FAKE_GIT = r'''
import os, sys
open(os.environ["FAKE_LOG"], "a").write("git %s\n" % " ".join(sys.argv[1:]))
sys.exit(128)  # not a checkout
'''

# $FAKE_INSTALLED holds "name arch [status [provided,...]]" lines; apt-get
# install adds to it. Asked for nothing by name, it lists them all, as dpkg does.
FAKE_DPKG_QUERY = r'''
import os, sys
open(os.environ["FAKE_LOG"], "a").write("dpkg-query %s\n" % " ".join(sys.argv[1:]))
have = [(line.split() + ["ii", ""])[:4] for line in open(os.environ["FAKE_INSTALLED"]) if line.strip()]
wants = sys.argv[3:]
for n, a, status, provides in have:
    if not wants or any(w.partition(":")[0] == n and w.partition(":")[2] in ("", a) for w in wants):
        print("%s %s %s |%s" % (n, a, status, ", ".join(provides.split(","))))
'''

FAKE_DPKG = r'''
import os, sys
open(os.environ["FAKE_LOG"], "a").write("dpkg %s\n" % " ".join(sys.argv[1:]))
if sys.argv[1:] == ["--print-foreign-architectures"]:
    print(os.environ.get("FAKE_FOREIGN", ""))
'''

FAKE_APT_GET = r'''
import os, sys
open(os.environ["FAKE_LOG"], "a").write("apt-get %s frontend=%s\n" % (" ".join(sys.argv[1:]), os.environ.get("DEBIAN_FRONTEND")))
status = int(os.environ.get("FAKE_APT_STATUS", "0"))
if status:
    print("E: Unable to locate package nothing-here")
    sys.exit(status)
if sys.argv[1] == "install":
    with open(os.environ["FAKE_INSTALLED"], "a") as f:
        for p in sys.argv[2:]:
            if not p.startswith("-"):
                name, _, arch = p.partition(":")
                f.write("%s %s\n" % (name, arch or "amd64"))
                # a package's program, kept on $FAKE_SHELF until it is installed, goes onto PATH
                shelved = os.path.join(os.environ.get("FAKE_SHELF", "/nonexistent"), name)
                if os.path.exists(shelved):
                    os.rename(shelved, os.path.join(os.path.dirname(os.path.abspath(sys.argv[0])), name))
'''

FAKES = {"cmake": FAKE_CMAKE, "git": FAKE_GIT, "dpkg-query": FAKE_DPKG_QUERY, "dpkg": FAKE_DPKG, "apt-get": FAKE_APT_GET}


def gone(pid):
    got = procfs.stat(pid)
    return got is None or got[1] == "Z"


class Scratch(unittest.TestCase):
    """A copy of run-all in a scratch tree, and a folder of fakes as its whole PATH."""

    fakes = ("cmake", "git")

    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="run-all-test-")
        self.addCleanup(shutil.rmtree, self.tmp, ignore_errors=True)
        self.root = os.path.join(self.tmp, "checkout")
        for part in ("tests/run-all", "tests/install", "tests/packages", "walk/__init__.py", "walk/system/__init__.py",
                     "walk/system/procfs.py", "walk/system/process.py", "walk/system/failure.py"):
            os.makedirs(os.path.dirname(os.path.join(self.root, part)), exist_ok=True)
            shutil.copy2(os.path.join(ROOT, part), os.path.join(self.root, part))
        self.run_all = os.path.join(self.root, "tests", "run-all")
        self.bin = os.path.join(self.tmp, "bin")
        os.mkdir(self.bin)
        for name in self.fakes:
            self.fake(name)
        self.log = os.path.join(self.tmp, "log")
        self.pids = os.path.join(self.tmp, "pids")
        os.mkdir(self.pids)
        self.installed = os.path.join(self.tmp, "installed")
        open(self.log, "w").close()
        open(self.installed, "w").close()
        self.addCleanup(self.end_fakes)
        self.env = {"PATH": self.bin, "FAKE_LOG": self.log, "FAKE_PIDS": self.pids, "FAKE_INSTALLED": self.installed,
                    "PYTHONDONTWRITEBYTECODE": "1", "HOME": self.tmp}

    def end_fakes(self):
        """Whatever a fake started that a failing run-all left running."""
        for pid, argv in procfs.processes():
            if any(self.pids in word for word in argv):
                try:
                    os.kill(pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass

    def fake(self, name):
        path = os.path.join(self.bin, name)
        with open(path, "w", encoding="utf-8") as f:
            f.write("#!%s\n%s" % (sys.executable, FAKES[name]))
        os.chmod(path, 0o755)

    def start(self, *args, script=None, **env):
        """run-all with its output in files: a process it failed to end would
        hold a pipe open, and reading it would never end."""
        out, err = tempfile.TemporaryFile(), tempfile.TemporaryFile()
        # as many processors as every build at once needs, whatever this machine has
        proc = subprocess.Popen([sys.executable, script or self.run_all, "--processors", "16", *args], env={**self.env, **env},
                                stdin=subprocess.DEVNULL, stdout=out, stderr=err, start_new_session=True)
        proc.output = out, err
        return proc

    def said(self, proc):
        """What run-all has printed so far: (standard output, standard error)."""
        got = []
        for f in proc.output:
            f.seek(0)
            got.append(f.read().decode(errors="replace"))
        return got

    def finish(self, proc, limit=60):
        try:
            proc.wait(timeout=limit)
        except subprocess.TimeoutExpired:
            os.killpg(proc.pid, signal.SIGKILL)
            proc.wait()
            self.fail("run-all did not end in %d s" % limit)
        out, err = self.said(proc)
        for f in proc.output:
            f.close()
        self.assertNotIn("Traceback", out + err)
        return proc.returncode, out, err

    def run_all_with(self, *args, **env):
        return self.finish(self.start(*args, **env))

    def calls(self, name):
        with open(self.log, encoding="utf-8") as f:
            return [line.split(" ", 1)[1].strip() for line in f if line.split(" ", 1)[0] == name]


REPORT = """<testsuite>
<testcase name="wine.start" status="fail"><failure message=""/></testcase>
<testcase name="wine.stop" status="run"/>
<testcase name="steps" status="notrun"><skipped message="Fixture dependency failed"/></testcase>
<testcase name="foo" status="notrun"><skipped message="Unable to find executable"/></testcase>
<testcase name="slow" status="fail"><failure message=""/></testcase>
<testcase name="toolchain" status="notrun"><skipped message="SKIP_REGULAR_EXPRESSION_MATCHED"/></testcase>
<testcase name="coded" status="notrun"><skipped message="SKIP_RETURN_CODE=77"/></testcase>
<testcase name="off" status="disabled"/>
</testsuite>"""


class Summary(Scratch):
    def test_counts_what_ctest_ran(self):
        """Real cmake and ctest over a project with every way a test can end,
        against what CTest itself says."""
        shutil.rmtree(self.bin)
        os.makedirs(os.path.join(self.root, "build"))
        with open(os.path.join(self.root, "CMakeLists.txt"), "w", encoding="utf-8") as f:
            f.write(textwrap.dedent("""\
                cmake_minimum_required(VERSION 3.25)
                project(outcomes NONE)
                enable_testing()
                add_test(NAME setup COMMAND false)
                set_tests_properties(setup PROPERTIES FIXTURES_SETUP fx)
                add_test(NAME cleanup COMMAND true)
                set_tests_properties(cleanup PROPERTIES FIXTURES_CLEANUP fx)
                add_test(NAME needs_setup COMMAND true)
                set_tests_properties(needs_setup PROPERTIES FIXTURES_REQUIRED fx)
                add_test(NAME missing COMMAND /nonexistent/program)
                add_test(NAME slow COMMAND sleep 30)
                set_tests_properties(slow PROPERTIES TIMEOUT 1)
                add_test(NAME fails COMMAND false)
                add_test(NAME passes COMMAND true)
                add_test(NAME skipped_by_output COMMAND echo "skipped: no toolchain")
                set_tests_properties(skipped_by_output PROPERTIES PASS_REGULAR_EXPRESSION "^$" SKIP_REGULAR_EXPRESSION "skipped:")
                add_test(NAME skipped_by_status COMMAND sh -c "exit 77")
                set_tests_properties(skipped_by_status PROPERTIES SKIP_RETURN_CODE 77)
                """))
        presets = {"version": 6,
                   "configurePresets": [{"name": "debug", "generator": "Ninja", "binaryDir": "${sourceDir}/build/debug"}],
                   "testPresets": [{"name": "debug", "configurePreset": "debug", "output": {"outputJUnitFile": "junit.xml"}}],
                   "workflowPresets": [{"name": "debug", "steps": [{"type": "configure", "name": "debug"},
                                                                   {"type": "test", "name": "debug"}]}]}
        with open(os.path.join(self.root, "CMakePresets.json"), "w", encoding="utf-8") as f:
            json.dump(presets, f)
        code, out, err = self.run_all_with("debug", PATH=os.environ["PATH"])
        said = re.search(r"(\d+)% tests passed, (\d+) tests failed out of (\d+)", out)
        self.assertIsNotNone(said, out)
        ctest_failed, ctest_total = int(said.group(2)), int(said.group(3))
        self.assertEqual(ctest_failed, 5, out)
        self.assertEqual(code, 1)
        self.assertIn("FAILED debug: 5 failed", out)
        self.assertEqual(out.splitlines()[-1], "2 passed, 5 failed, 2 skipped")
        self.assertEqual(2 + 5 + 2, ctest_total)

    def test_a_report_read_as_ctest_counts(self):
        for ci, status, lines in (
                ("", "1", ["FAILED windows: 4 failed"]),
                ("true", "1", ["FAILED windows: 4 failed", "FAILED windows: 3 skipped, and CI must run every test"])):
            with self.subTest(ci=ci):
                code, out, err = self.run_all_with("windows", FAKE_JUNIT=REPORT, FAKE_CMAKE_STATUS=status, CI=ci)
                self.assertEqual(code, 1)
                self.assertEqual([l for l in out.splitlines() if l.startswith("FAILED")], lines)
                self.assertEqual(out.splitlines()[-1], "1 passed, 4 failed, 3 skipped")

    def test_a_failed_workflow_or_a_broken_report(self):
        for junit, status, line in (
                ('<testsuite><testcase name="t" status="run"/></testsuite>', "1", "FAILED debug: the workflow failed"),
                ("<testsuite><testcase", "0", "FAILED debug: its test report build/debug/junit.xml is unreadable"),
        ):
            with self.subTest(line=line):
                code, out, err = self.run_all_with("debug", FAKE_JUNIT=junit, FAKE_CMAKE_STATUS=status)
                self.assertEqual(code, 1)
                self.assertTrue(any(l.startswith(line) for l in out.splitlines()), out)


class Arguments(Scratch):
    def test_a_usage_error_comes_before_anything_runs(self):
        for args, said in (
                (["debug", "windwos", "--install"], "no build named windwos: the builds are debug clang sanitize i386 windows"),
                (["--lock-wait", "nan"], "--lock-wait must be between 0 and 1e6 seconds"),
                (["--lock-wait", "-1"], "--lock-wait must be between 0 and 1e6 seconds"),
                (["--processors", "0"], "--processors must be 1 or more")):
            with self.subTest(args=args):
                code, out, err = self.run_all_with(*args)
                self.assertEqual(code, 2)
                self.assertEqual(err.strip().splitlines()[-1], "run-all: error: " + said)
                self.assertEqual(self.calls("cmake") + self.calls("dpkg-query"), [])
                self.assertFalse(os.path.exists(os.path.join(self.root, "build")))

    def test_a_build_named_twice_runs_once(self):
        code, out, err = self.run_all_with("debug", "sanitize", "debug")
        self.assertEqual(code, 0, out + err)
        self.assertEqual(sorted(c.split(" cwd=")[0] for c in self.calls("cmake")),
                         ["--workflow --preset debug", "--workflow --preset sanitize"])
        self.assertEqual(out.splitlines()[-1], "2 passed, 0 failed, 0 skipped")

    def test_builds_run_at_once_or_in_turn(self):
        busy = os.path.join(self.tmp, "busy")
        # at once, the first holds until the second meets it, however late a busy machine starts it
        for flags, overlapped, hold in (([], True, "50"), (["--one-at-a-time"], False, "2"), (["--processors", "3"], False, "2")):
            with self.subTest(flags=flags):
                open(self.log, "w").close()
                code, out, err = self.run_all_with("debug", "clang", *flags, FAKE_BUSY=busy, FAKE_HOLD=hold)
                self.assertEqual("overlapped" in self.calls("cmake"), overlapped, out + err)
                self.assertEqual(code, 1 if overlapped else 0)
                for path in (busy, busy + ".done"):
                    if os.path.exists(path):
                        os.remove(path)

    def test_a_file_where_a_build_folder_goes_is_one_line(self):
        for in_the_way, builds in (("build/debug", ["debug", "sanitize"]), ("build", ["debug"])):
            with self.subTest(in_the_way=in_the_way):
                shutil.rmtree(os.path.join(self.root, "build"), ignore_errors=True)
                os.makedirs(os.path.dirname(os.path.join(self.root, in_the_way)), exist_ok=True)
                open(os.path.join(self.root, in_the_way), "w").close()
                open(self.log, "w").close()
                code, out, err = self.run_all_with(*builds)
                os.remove(os.path.join(self.root, in_the_way))
                self.assertEqual(code, 1, out + err)
                self.assertEqual([l for l in out.splitlines() if l.startswith("FAILED")],
                                 ["FAILED debug: %s is a file, not a build folder: move it away" % in_the_way])
                # the other builds go on
                self.assertEqual([c.split(" cwd=")[0] for c in self.calls("cmake")],
                                 ["--workflow --preset " + b for b in builds[1:]])

    def test_started_through_a_link_it_builds_its_own_checkout(self):
        link = os.path.join(self.tmp, "elsewhere", "run-all")
        os.makedirs(os.path.dirname(link))
        os.symlink(self.run_all, link)
        code, out, err = self.finish(self.start("debug", script=link))
        self.assertEqual(code, 0, out + err)
        self.assertEqual(self.calls("cmake"), ["--workflow --preset debug cwd=" + self.root])

    def test_the_builds_are_the_workflows_that_test(self):
        """cmake names the builds: each workflow with a test preset of its name, not one that only builds."""
        presets = "test:debug,extra workflow:walk,debug,tool,extra"
        code, out, err = self.run_all_with(FAKE_PRESETS=presets)
        self.assertEqual(code, 0, out + err)
        self.assertEqual(sorted(c.split(" cwd=")[0] for c in self.calls("cmake")),
                         ["--workflow --preset debug", "--workflow --preset extra"])
        code, out, err = self.run_all_with("tool", FAKE_PRESETS=presets)
        self.assertEqual(code, 2)
        self.assertEqual(err.strip().splitlines()[-1], "run-all: error: no build named tool: the builds are debug extra")

    def test_presets_cmake_cannot_list_are_one_line(self):
        for env, line in (
                ({"FAKE_PRESETS_ERROR": "CMake Error: Could not read presets from /x: JSON parse error"},
                 "tests/run-all: cmake cannot list the presets: CMake Error: Could not read presets from /x: JSON parse error"),
                ({"FAKE_PRESETS": "workflow:walk"},
                 "tests/run-all: CMakePresets.json has no workflow with a test preset of its name, so nothing to run")):
            with self.subTest(env=env):
                code, out, err = self.run_all_with(**env)
                self.assertEqual(code, 1, out + err)
                self.assertEqual(err.strip(), line)
                self.assertEqual(self.calls("cmake"), [])

    def test_a_missing_tool_is_one_line(self):
        for tool, code, line in (
                ("cmake", 1, "tests/run-all: cmake is not on PATH: apt-get install cmake, or run tests/run-all --install"),
                ("git", 0, "git is not on PATH, so nothing checks that the tests leave the source tree as they found it: "
                           "apt-get install git")):
            with self.subTest(tool=tool):
                os.remove(os.path.join(self.bin, tool))
                got, out, err = self.run_all_with("debug")
                self.fake(tool)
                self.assertEqual(got, code, out + err)
                self.assertEqual([l for l in (out + err).splitlines() if tool in l], [line])


class Signals(Scratch):
    def wait_for(self, path, limit=30):
        deadline = time.monotonic() + limit
        while not os.path.exists(path):
            if time.monotonic() > deadline:
                self.fail("%s never appeared" % path)
            time.sleep(0.05)
        with open(path, encoding="utf-8") as f:
            return int(f.read())

    def assert_gone(self, pids, limit=10):
        deadline = time.monotonic() + limit
        while time.monotonic() < deadline and not all(gone(p) for p in pids):
            time.sleep(0.05)
        left = [p for p in pids if not gone(p)]
        for pid in left:
            os.kill(pid, signal.SIGKILL)
        self.assertEqual(left, [], "still running after run-all")

    def test_a_signal_is_passed_on_and_everything_started_ends(self):
        """cmake gets the signal; what ignores it, what runs in a session of its
        own (the walk's debugger) and what daemonized itself (a wineserver) are
        all ended, and run-all says so in one line."""
        for sig, builds in ((signal.SIGINT, ["windows"]), (signal.SIGTERM, ["windows"]), (signal.SIGHUP, ["windows"]),
                            (signal.SIGTERM, ["debug", "windows"])):
            with self.subTest(signal=sig.name, builds=builds):
                for name in os.listdir(self.pids):
                    os.remove(os.path.join(self.pids, name))
                open(self.log, "w").close()
                proc = self.start(*builds, FAKE_CMAKE="hang")
                pids = [self.wait_for(os.path.join(self.pids, b + "." + n))
                        for b in builds for n in ("daemon", "stubborn", "session")]
                os.kill(proc.pid, sig)
                code, out, err = self.finish(proc, limit=30)
                self.assert_gone(pids)
                self.assertEqual(code, 128 + sig)
                self.assertEqual(err.strip(), "tests/run-all: stopped by %s; ended what it had started" % sig.name)
                self.assertEqual(self.calls("cmake").count("got " + sig.name), len(builds))
                # what each had printed is not lost
                for build in builds:
                    self.assertIn("the workflow of " + build, out)
                    if len(builds) > 1:
                        self.assertIn("=== %s, as far as it had gone when %s came\nthe workflow of %s\n"
                                      % (build, sig.name, build), out)

    def test_what_a_workflow_leaves_running_is_ended_and_reported(self):
        """debug's leftover is ended as debug ends; windows' server, running
        then, is left to windows, which ends it itself."""
        code, out, err = self.run_all_with("debug", "windows", FAKE_CMAKE_debug="leave", FAKE_CMAKE_windows="serve")
        with open(os.path.join(self.pids, "debug.daemon"), encoding="utf-8") as f:
            pid = int(f.read())
        self.assert_gone([pid], limit=0)
        self.assertEqual(code, 1, out + err)
        self.assertNotIn("lost its server", self.calls("cmake"))
        self.assertRegex(out, r"\nFAILED debug: the tests left python[\d.]* running; they have been ended\n[^F]")


class Lock(Scratch):
    def test_two_runs_of_one_build_take_turns(self):
        busy = os.path.join(self.tmp, "busy")
        runs = [self.start("debug", FAKE_BUSY=busy)]
        self.until(lambda: os.path.exists(busy), "the first run's workflow never started")
        runs.append(self.start("debug", FAKE_BUSY=busy))
        self.until(lambda: "in use" in self.said(runs[1])[0], "the second run never said it waits")
        open(busy + ".done", "w").close()
        results = [self.finish(p) for p in runs]
        self.assertEqual([r[0] for r in results], [0, 0], results)
        self.assertNotIn("overlapped", self.calls("cmake"))
        self.assertEqual(len(self.calls("cmake")), 2)
        self.assertIn("build/debug is in use by another tests/run-all (pid %d): waiting up to 1800 s for it" % runs[0].pid,
                      results[1][1])

    def until(self, done, failure, limit=30):
        deadline = time.monotonic() + limit
        while not done():
            if time.monotonic() > deadline:
                self.fail(failure)
            time.sleep(0.05)

    def held(self):
        path = os.path.join(self.root, "build", "debug", ".run-all.lock")
        os.makedirs(os.path.dirname(path))
        lock = open(path, "w", encoding="utf-8")
        self.addCleanup(lock.close)
        fcntl.flock(lock, fcntl.LOCK_EX)
        lock.write("4242\n")
        lock.flush()

    def test_the_wait_for_a_busy_build_is_bounded(self):
        self.held()
        code, out, err = self.run_all_with("debug", "sanitize", "--lock-wait", "0.5")
        self.assertEqual(code, 1)
        self.assertIn("FAILED debug: build/debug was still in use by another tests/run-all (pid 4242) after 0.5 s: "
                      "let it finish or end it", out)
        self.assertEqual([c.split(" cwd=")[0] for c in self.calls("cmake")], ["--workflow --preset sanitize"])

    def test_a_signal_ends_the_wait(self):
        self.held()
        proc = self.start("debug")
        self.until(lambda: "in use" in self.said(proc)[0], "run-all never said it waits")
        proc.send_signal(signal.SIGTERM)
        code, _, err = self.finish(proc, limit=10)
        self.assertEqual(code, 128 + signal.SIGTERM)
        self.assertEqual(err.strip(), "tests/run-all: stopped by SIGTERM; ended what it had started")


# What each build needs from tests/packages, in its order, written out: an
# expectation computed by the code under test would lose what that code drops.
EVERY_BUILD = ["cmake", "ninja-build", "g++", "python3", "git", "gdb", "googletest"]
NEEDS = {
    "debug": EVERY_BUILD + ["valgrind", "clang-tidy", "cppcheck", "lldb", "python3-lldb-14", "chromium", "chromium-driver",
                            "python3-selenium", "python3-jsonschema", "npm", "dpkg"],
    "clang": EVERY_BUILD + ["valgrind", "clang", "lldb", "python3-lldb-14"],
    "sanitize": EVERY_BUILD,
    "i386": EVERY_BUILD + ["valgrind", "lldb", "python3-lldb-14", "g++-multilib", "libc6-dbg:i386"],
    "windows": EVERY_BUILD + ["g++-mingw-w64-i686", "binutils-mingw-w64-i686", "gdb-mingw-w64", "gdb-mingw-w64-target", "wine",
                              "wine32:i386"],
}


class Install(Scratch):
    fakes = ("cmake", "git", "dpkg-query", "dpkg", "apt-get")

    def have(self, packages):
        with open(self.installed, "w", encoding="utf-8") as f:
            for p in packages:
                name, _, arch = p.partition(":")
                f.write("%s %s\n" % (name, arch or "amd64"))

    def wanted(self, *builds):
        return list(dict.fromkeys(p for b in builds for p in NEEDS[b]))

    def test_what_each_build_needs(self):
        for build, needs in NEEDS.items():
            with self.subTest(build=build):
                open(self.log, "w").close()
                self.have([])
                code, out, err = self.run_all_with("--install", build, FAKE_FOREIGN="i386")
                self.assertEqual(code, 0, out + err)
                self.assertEqual([c.split(" frontend=")[0] for c in self.calls("apt-get") if c.startswith("install")],
                                 ["install -y -q --no-install-recommends " + " ".join(needs)])

    def test_what_it_installs(self):
        every = self.wanted("debug", "windows")
        for builds, lacking, foreign, apt in (
                # all there: no package manager at all, so no network either
                (["debug", "windows"], [], "", []),
                (["debug", "windows"], ["lldb", "wine32:i386"], "",
                 ["dpkg --add-architecture i386", "apt-get update -q",
                  "apt-get install -y -q --no-install-recommends lldb wine32:i386"]),
                (["debug", "windows"], ["lldb", "wine32:i386"], "i386",
                 ["apt-get update -q", "apt-get install -y -q --no-install-recommends lldb wine32:i386"]),
                (["debug"], ["lldb", "wine32:i386"], "",
                 ["apt-get update -q", "apt-get install -y -q --no-install-recommends lldb"]),
                # the sanitized build needs neither
                (["sanitize"], ["lldb", "wine32:i386"], "", []),
        ):
            with self.subTest(builds=builds, lacking=lacking, foreign=foreign):
                open(self.log, "w").close()
                self.have([p for p in every if p not in lacking])
                code, out, err = self.run_all_with("--install", *builds, FAKE_FOREIGN=foreign)
                self.assertEqual(code, 0, out + err)
                asked = [" ".join(("dpkg", c)) for c in self.calls("dpkg") if "--add-architecture" in c]
                asked += ["apt-get " + c.split(" frontend=")[0] for c in self.calls("apt-get")]
                self.assertEqual(asked, apt)
                installs = [l for l in out.splitlines() if l.startswith("installing")]
                self.assertEqual(installs, ["installing through apt-get: " + " ".join(apt[-1].split()[5:])] if apt else [])
                self.assertTrue(all(c.endswith("frontend=noninteractive") for c in self.calls("apt-get")))
                # before anything is built
                with open(self.log, encoding="utf-8") as f:
                    order = [line.split()[0] for line in f]
                self.assertEqual(order[-len(builds):], ["cmake"] * len(builds))
                # and a second run finds it all there
                open(self.log, "w").close()
                self.run_all_with("--install", *builds, FAKE_FOREIGN=foreign)
                self.assertEqual(self.calls("apt-get"), [])

    @unittest.skipUnless(shutil.which("dpkg-query"), "no dpkg here")
    def test_it_reads_what_the_real_dpkg_says(self):
        """The real dpkg-query, asked one package at a time here, against what
        run-all makes of its answer for all of them at once."""
        os.remove(os.path.join(self.bin, "dpkg-query"))
        os.symlink(shutil.which("dpkg-query"), os.path.join(self.bin, "dpkg-query"))
        every = subprocess.run(["dpkg-query", "-W", "-f=${db:Status-Abbrev}${Provides}\\n"], capture_output=True, text=True,
                               timeout=60, check=True).stdout
        provided = {p.split("(")[0].strip() for line in every.splitlines() if line[1:2] == "i" for p in line[3:].split(",")}
        lacking = []
        for package in self.wanted(*NEEDS):
            done = subprocess.run(["dpkg-query", "-W", "-f=${db:Status-Abbrev}|", package], capture_output=True,
                                  text=True, timeout=60, check=False)
            if not any(s[1:2] == "i" for s in done.stdout.split("|")) and package not in provided:
                lacking.append(package)
        code, out, err = self.run_all_with("--install", FAKE_FOREIGN="i386")
        self.assertEqual(code, 0, out + err)
        installs = [sorted(c.split(" frontend=")[0].split()[4:]) for c in self.calls("apt-get") if c.startswith("install")]
        self.assertEqual(installs, [sorted(lacking)] if lacking else [])

    def test_a_package_another_provides_is_there(self):
        """Node.js from its own archive provides npm, and Debian's npm conflicts with it."""
        for provider, installs in (("nodejs amd64 ii nodejs-dev,npm", []),
                                   ("nodejs amd64 rc nodejs-dev,npm", ["install -y -q --no-install-recommends npm"]),
                                   ("nodejs amd64 ii nodejs-dev,npm-extra", ["install -y -q --no-install-recommends npm"])):
            with self.subTest(provider=provider):
                open(self.log, "w").close()
                self.have([p for p in self.wanted("debug") if p != "npm"])
                with open(self.installed, "a", encoding="utf-8") as f:
                    f.write(provider + "\n")
                code, out, err = self.run_all_with("--install", "debug", CI="true")
                self.assertEqual(code, 0, out + err)
                self.assertEqual([c.split(" frontend=")[0] for c in self.calls("apt-get") if c.startswith("install")], installs)

    def test_a_package_removed_or_half_installed_is_missing(self):
        for status in ("rc", "un", "iU"):
            with self.subTest(status=status):
                open(self.log, "w").close()
                self.have([p for p in self.wanted("debug") if p != "lldb"])
                with open(self.installed, "a", encoding="utf-8") as f:
                    f.write("lldb amd64 %s\n" % status)
                code, out, err = self.run_all_with("--install", "debug")
                self.assertEqual(code, 0, out + err)
                installs = [c.split(" frontend=")[0] for c in self.calls("apt-get") if c.startswith("install")]
                self.assertEqual(installs, ["install -y -q --no-install-recommends lldb"])

    def test_without_apt_it_names_the_packages_and_goes_on(self):
        for tool in ("apt-get", "dpkg-query"):
            with self.subTest(missing=tool):
                os.remove(os.path.join(self.bin, tool))
                code, out, err = self.run_all_with("--install", "clang")
                self.fake(tool)
                self.assertEqual(code, 0, out + err)
                self.assertIn("no apt-get here, so nothing is installed: these builds need the Debian packages "
                              + " ".join(self.wanted("clang")), out)
                self.assertEqual(self.calls("apt-get"), [])
                self.assertEqual(len(self.calls("cmake")), 1)
                open(self.log, "w").close()

    def test_a_failed_install_is_one_line_and_the_builds_go_on(self):
        for ci, code in (("", 0), ("true", 1)):
            with self.subTest(ci=ci):
                open(self.log, "w").close()
                got, out, _ = self.run_all_with("--install", "debug", FAKE_APT_STATUS="100", CI=ci)
                self.assertEqual(got, code, out)
                self.assertIn("could not install them: apt-get update exited with 100: "
                              "E: Unable to locate package nothing-here; going on without them", out)
                self.assertEqual(len(self.calls("cmake")), 1)

    def installs(self):
        """The packages of each apt-get install, sorted."""
        return [sorted(c.split(" frontend=")[0].split()[4:]) for c in self.calls("apt-get") if c.startswith("install")]

    def shelve_cmake(self):
        """A fresh machine: cmake comes only with its package, until the test ends."""
        shelf = os.path.join(self.tmp, "shelf")
        os.makedirs(shelf, exist_ok=True)
        os.rename(os.path.join(self.bin, "cmake"), os.path.join(shelf, "cmake"))
        return shelf

    def test_without_cmake_install_brings_it_before_asking_it_for_the_builds(self):
        for builds in (["debug"], []):
            with self.subTest(builds=builds):
                open(self.log, "w").close()
                self.have([])
                try:
                    code, out, err = self.run_all_with("--install", *builds, FAKE_SHELF=self.shelve_cmake(),
                                                       FAKE_FOREIGN="i386")
                finally:
                    self.fake("cmake")
                self.assertEqual(code, 0, out + err)
                self.assertEqual(self.installs(), [sorted(self.wanted(*builds or NEEDS))])
                self.assertEqual(sorted(c.split(" cwd=")[0] for c in self.calls("cmake")),
                                 sorted("--workflow --preset " + b for b in builds or NEEDS))

    def test_ci_on_a_fresh_machine(self):
        """.ci/run with nothing but Python, bash and dpkg: every build's packages, then every build under CI."""
        os.makedirs(os.path.join(self.root, ".ci"))
        shutil.copy2(os.path.join(ROOT, ".ci", "run"), os.path.join(self.root, ".ci", "run"))
        for tool, path in (("bash", shutil.which("bash")), ("dirname", shutil.which("dirname")), ("python3", sys.executable)):
            os.symlink(path, os.path.join(self.bin, tool))
        self.have([])
        done = subprocess.run([os.path.join(self.root, ".ci", "run")], env={**self.env, "FAKE_SHELF": self.shelve_cmake(),
                              "FAKE_FOREIGN": "i386"}, stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=120)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        self.assertEqual(self.installs(), [sorted(self.wanted(*NEEDS))])
        self.assertEqual(sorted(c.split(" cwd=")[0] for c in self.calls("cmake")),
                         sorted("--workflow --preset " + b for b in NEEDS))
        self.assertEqual(done.stdout.splitlines()[-1], "%d passed, 0 failed, 0 skipped" % len(NEEDS))

    def test_without_install_it_names_what_is_missing(self):
        self.have([p for p in self.wanted("debug") if p != "cppcheck"])
        code, out, err = self.run_all_with("debug")
        self.assertEqual(code, 0)
        self.assertIn("these builds lack the Debian packages cppcheck: tests/run-all --install installs them", out)
        self.assertEqual(self.calls("apt-get"), [])


def read(*parts):
    with open(os.path.join(ROOT, *parts), encoding="utf-8") as f:
        return f.read()


PACKAGE_NAME = r"[a-z0-9][a-z0-9.+-]+(?::[a-z0-9]+)?"


def install_hints(text):
    """The packages each "apt-get install ..." in a text names."""
    for said in re.findall(r"apt-get install((?: +(?:-[\w-]+|%s))+)" % PACKAGE_NAME, text):
        yield [w for w in said.split() if not w.startswith("-")]


FIND_PROGRAM_KEYWORDS = {"NAMES", "NAMES_PER_DIR", "HINTS", "PATHS", "PATH_SUFFIXES", "DOC", "VALIDATOR", "REQUIRED",
                         "NO_CACHE", "NO_DEFAULT_PATH", "ENV"}


class PackageList(unittest.TestCase):
    """Every tool a preset, its toolchain check or a test looks for is in
    tests/packages, for the builds that look for it, and the install line of the
    contributor's guide (docs/contributing.md) names the list."""

    @classmethod
    def setUpClass(cls):
        cls.rows = load_script("install").read_packages()
        cls.builds = load_script("run-all").builds()
        cls.presets = json.loads(read("CMakePresets.json"))

    def tools(self, build):
        return {tool for on, _, tools in self.rows if "all" in on or build in on for tool in tools}

    def packages(self, build=None):
        return {p.split(":")[0] for on, p, _ in self.rows if build is None or "all" in on or build in on}

    def cache(self, name):
        """A configure preset's cache variables and toolchain file, inherited ones included."""
        presets = {p["name"]: p for p in self.presets["configurePresets"]}
        found, toolchain, todo = {}, None, [name]
        while todo:
            preset = presets[todo.pop(0)]
            for k, v in preset.get("cacheVariables", {}).items():
                found.setdefault(k, v)
            toolchain = toolchain or preset.get("toolchainFile")
            inherits = preset.get("inherits", [])
            todo += [inherits] if isinstance(inherits, str) else inherits
        return found, toolchain

    def test_the_list_names_known_builds(self):
        workflows = [w["name"] for w in self.presets["workflowPresets"] if w["name"] != "walk"]
        self.assertEqual(workflows, self.builds)
        for on, package, _ in self.rows:
            self.assertTrue(set(on) <= {"all", *self.builds}, on)
            self.assertRegex(package, "^%s$" % PACKAGE_NAME)

    def test_what_each_preset_looks_for(self):
        for build in self.builds:
            with self.subTest(build=build):
                cache, toolchain = self.cache(build)
                looked_for = [cache[k] for k in ("CMAKE_C_COMPILER", "CMAKE_CXX_COMPILER") if k in cache]
                if toolchain:
                    text = read(toolchain.replace("${sourceDir}/", ""))
                    looked_for += re.findall(r"set\(CMAKE_(?:C|CXX|RC)_COMPILER (\S+)\)", text)
                    looked_for += [words.split()[1] for words in re.findall(r"find_program\(([^)]*)\)", text)]
                self.assertTrue(set(looked_for) <= self.tools(build), set(looked_for) - self.tools(build))
                # the toolchain check finds each one's package by it
                for need in filter(None, cache.get("STEPS_NEEDS", "").split(";")):
                    self.assertIn(need, self.tools(build))

    def test_what_the_tests_and_the_checks_look_for(self):
        text = read("tests", "CMakeLists.txt")
        names = set()
        for call in re.findall(r"find_program\(([^)]*)\)", text):
            args = call.split()[1:]
            # the names it looks for: the one after the variable, or those after NAMES up to the next keyword
            wanted = itertools.takewhile(lambda w: w not in FIND_PROGRAM_KEYWORDS, args[1:]) if args[0] == "NAMES" else args[:1]
            names.update(w for w in wanted if "$" not in w)
        self.assertTrue(names and names <= self.tools(None) | {t for _, _, ts in self.rows for t in ts}, names)
        gtest = re.search(r"set\(GTEST_SOURCE_DIR (\S+)", text).group(1)
        self.assertIn(gtest + "/CMakeLists.txt", self.tools("debug"))
        hints = [os.path.join("tests", "CMakeLists.txt"), "CMakeLists.txt"]
        hints += [os.path.join("cmake", n) for n in os.listdir(os.path.join(ROOT, "cmake")) if n.endswith(".cmake")]
        hints += [os.path.relpath(os.path.join(where, n), ROOT) for where, _, names in os.walk(os.path.join(ROOT, "walk"))
                  for n in names if n.endswith(".py")]
        seen = 0
        for path in hints:
            for packages in install_hints(read(path)):
                seen += 1
                self.assertTrue(set(p.split(":")[0] for p in packages) <= self.packages(), (path, packages))
        self.assertGreater(seen, 0)

    def test_the_guides_install_line_is_the_list(self):
        lines = [l for l in read("docs", "contributing.md").splitlines() if "apt-get install" in l and not l.startswith(("`", " "))]
        lines = [l for l in lines if "apt-get install" in l and "`" not in l]
        self.assertEqual(len(lines), 1, lines)
        named = [p for hint in install_hints(lines[0]) for p in hint]
        self.assertEqual(named, [p for _, p, _ in self.rows])
        self.assertIn("dpkg --add-architecture i386", lines[0])

    @unittest.skipUnless(shutil.which("apt-cache"), "no apt-cache here")
    def test_apt_knows_every_package(self):
        foreign = subprocess.run(["dpkg", "--print-foreign-architectures"], capture_output=True, text=True,
                                 timeout=60, check=False).stdout.split()
        packages = [p for _, p, _ in self.rows if ":" not in p or p.split(":")[1] in foreign]
        done = subprocess.run(["apt-cache", "show", "--no-all-versions", *packages], capture_output=True, text=True,
                              timeout=60, check=False)
        self.assertEqual(done.returncode, 0, done.stderr)


class ToolchainCheck(unittest.TestCase):
    """cmake/toolchain-check.cmake over a list of packages of the test's own:
    what a build lacks is named with the package its row says brings it."""

    ROWS = textwrap.dedent("""\
        # builds  package  what looks for it
        all       present-package    sh
        windows   missing-package    no-such-tool-here other-name (why)
        windows   loader32:i386      /nonexistent/loader
        windows   unlooked-for       (nothing to look for)
        """)

    def configure(self, needs):
        """(status, what cmake printed) of a project that checks for the needs."""
        tmp = tempfile.mkdtemp(prefix="toolchain-check-")
        self.addCleanup(shutil.rmtree, tmp, True)
        for part, text in (("cmake/toolchain-check.cmake", read("cmake", "toolchain-check.cmake")), ("tests/packages", self.ROWS),
                           ("CMakeLists.txt", "cmake_minimum_required(VERSION 3.25)\nproject(check NONE)\n"
                                              "include(cmake/toolchain-check.cmake)\nmessage(STATUS \"missing: [${STEPS_MISSING_TOOLS}]\")\n")):
            os.makedirs(os.path.dirname(os.path.join(tmp, part)), exist_ok=True)
            with open(os.path.join(tmp, part), "w", encoding="utf-8") as f:
                f.write(text)
        done = subprocess.run(["cmake", "-S", tmp, "-B", os.path.join(tmp, "build"), "-DSTEPS_NEEDS=" + ";".join(needs)],
                              capture_output=True, text=True, timeout=120, stdin=subprocess.DEVNULL, check=False)
        return done.returncode, done.stdout + done.stderr

    def test_what_is_missing_names_its_package(self):
        for needs, missing in (
                (["sh"], ""),
                (["sh", "no-such-tool-here"], "no-such-tool-here is missing: apt-get install missing-package; "),
                (["other-name"], "other-name is missing: apt-get install missing-package; "),
                (["/nonexistent/loader"], "/nonexistent/loader is missing: "
                                          "dpkg --add-architecture i386 && apt-get update && apt-get install loader32:i386; "),
        ):
            with self.subTest(needs=needs):
                code, said = self.configure(needs)
                self.assertEqual(code, 0, said)
                self.assertIn("-- missing: [%s]\n" % missing, said)

    def test_a_need_no_row_looks_for_stops_the_configure(self):
        code, said = self.configure(["sh", "unlooked-for"])
        self.assertNotEqual(code, 0)
        self.assertIn("STEPS_NEEDS asks for unlooked-for, which no row of tests/packages looks for: add its package there",
                      " ".join(said.split()))  # cmake folds its messages


if __name__ == "__main__":
    unittest.main()
