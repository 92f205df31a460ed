"""The suite as CTest sees it: no test may wait for ever, and each preset
registers the tests it is there for."""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

import support

ROOT = os.path.dirname(support.HERE)


class TimeLimits(unittest.TestCase):
    def test_every_test_has_a_time_limit(self):
        done = support.run([os.environ["CTEST"], "--show-only=json-v1"], 20, cwd=os.environ["BUILD_DIR"],
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.assertEqual(done.returncode, 0, done.stderr)
        tests = json.loads(done.stdout)["tests"]
        self.assertTrue(tests, "CTest lists no test")
        for test in tests:
            with self.subTest(test["name"]):
                limits = [p["value"] for p in test.get("properties", []) if p["name"] == "TIMEOUT"]
                self.assertTrue(limits and 0 < float(limits[0]) <= 600, "no time limit of its own: %s" % limits)


# The tests each preset registers, by what it is there for. A group whose
# tools this machine lacks is one skipped test of the name given.
GDB = ["steps", "walk.ends", "walk.input"]
NATIVE = GDB + ["process.silence", "process.imports", "process.files", "walkthrough", "core", "terminal", "programs", "check",
                "memcheck", "dwarf"]
LLDB = ["steps.lldb", "walk.ends.lldb", "walk.input.lldb", "walkthrough.lldb", "check.lldb", "debuggers.agree", "programs.lldb"]
PAGE = ["page"]
EVERY = ["answers", "suite.time-limits", "build.warnings", "tmp.make", "tmp.left"]
PRESET_TESTS = {
    "debug": EVERY + NATIVE + LLDB + PAGE + [
        "steps.build-types", "page.pictures", "editor.files", "run-all.summary", "run-all.arguments", "run-all.signals",
        "run-all.lock", "run-all.install", "packages.agree", "packages.toolchain", "build.warnings.let-through", "suite.presets", "lint.clang-tidy", "lint.cppcheck", "install",
        "docs", "docs.Schemas"],
    "clang": EVERY + NATIVE + LLDB + ["steps.build-types"],
    "sanitize": EVERY + ["process.silence"],
    "i386": EVERY + NATIVE + LLDB,
    "windows": EVERY + GDB + ["wine.start", "wine.stop", "foo", "process.silence", "process.imports", "windows.executable",
                              "wine.fixture", "walk.ends.own-prefix", "walk.input.own-prefix", "programs"],
}
STOOD_IN_FOR = {"lldb": LLDB, "page": PAGE}
CONFIGURE_SECONDS = 240


class Presets(unittest.TestCase):
    """Each preset configured afresh, as a user's first `cmake --workflow --preset` does."""

    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="presets-")
        cls.listed = {}
        started = {}
        for preset in PRESET_TESTS:
            log = open(os.path.join(cls.tmp, preset + ".log"), "w+", encoding="utf-8")
            started[preset] = (subprocess.Popen([os.environ["CMAKE"], "--preset", preset, "-B", os.path.join(cls.tmp, preset)],
                                                cwd=ROOT, stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT,
                                                start_new_session=True), log)
        deadline = time.monotonic() + CONFIGURE_SECONDS
        for preset, (proc, log) in started.items():
            try:
                code = proc.wait(timeout=max(deadline - time.monotonic(), 1))
            except subprocess.TimeoutExpired:
                support.end(proc)
                proc.wait()
                code = "not done in %d s" % CONFIGURE_SECONDS
            log.seek(0)
            said = log.read()
            log.close()
            cls.listed[preset] = cls.listed_tests(preset) if code == 0 else "configuring failed (%s):\n%s" % (code, said)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp, True)

    @classmethod
    def listed_tests(cls, preset):
        done = support.run([os.environ["CTEST"], "--show-only=json-v1"], 60, cwd=os.path.join(cls.tmp, preset),
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        if done.returncode != 0:
            return "ctest could not list its tests: " + done.stderr
        # a test split into several (programs.loop, programs.lldb.loop, ...) is there by their label
        tests = json.loads(done.stdout)["tests"]
        labels = {label for test in tests for p in test.get("properties", []) if p["name"] == "LABELS" for label in p["value"]}
        return [test["name"] for test in tests] + sorted(labels)

    def test_each_preset_registers_its_tests(self):
        for preset, expected in PRESET_TESTS.items():
            with self.subTest(preset):
                names = self.listed[preset]
                self.assertIsInstance(names, list, names)
                if names == ["toolchain"]:
                    self.skipTest("this machine lacks the %s build's toolchain" % preset)
                stood_in = {test for name, group in STOOD_IN_FOR.items() if name in names for test in group}
                self.assertEqual([t for t in expected if t not in names and t not in stood_in], [], "tests the preset lost")


if __name__ == "__main__":
    sys.exit(unittest.main(verbosity=2))
