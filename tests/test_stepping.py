"""Stepping by stops against the debugger's own `next` and `step`: every program of programs/
walked both ways under each debugger gives the same records, but for how it stepped and how long
a cut walk took."""

import json
import os
import tempfile
import sys
import unittest

import support

EXPECTED = os.path.join(support.HERE, "programs", "expected.json")
WINDOWS = bool(os.environ.get("PROGRAM_RUNNER"))


# A learner's own files, which the walk builds with the undefined-behaviour sanitizer: a report
# at a step (overflow), reads the walk marks, and routines stepped into.
OWN_FILES = [("overflow.cpp", []), ("strays.cpp", ["--into"]), ("routine.cpp", ["--into"])]


def debuggers():
    """The debuggers the build walks its programs with (STEPPING_DEBUGGERS: gdb,lldb), gdb by default."""
    return [d for d in os.environ.get("STEPPING_DEBUGGERS", "gdb").split(",") if d]


def cases():
    """(name, arguments) of each program's walk of the kind this build makes; the one PROGRAM_CASE
    names when it names one."""
    with open(EXPECTED, encoding="utf-8") as f:
        table = json.load(f)
    only = os.environ.get("PROGRAM_CASE")
    for name, case in table.items():
        if name.startswith("#") or only and name != only or bool(case.get("windows")) != WINDOWS:
            continue
        yield name, support.case_arguments(case, WINDOWS)


def without_timing(walk):
    """The walk without how it stepped, and how long a cut walk took."""
    out = {k: v for k, v in walk.items() if k not in ("stepping", "stepping_note")}
    if "end" in out:
        out["end"] = {k: v for k, v in out["end"].items() if k != "seconds"}
    return out


def walked(args, debugger, stepping, **extra):
    env = {k: v for k, v in os.environ.items() if k != "WALK_STEPPING"}
    env.update(extra)
    if stepping == "next":
        env["WALK_STEPPING"] = "next"
    done = support.run_walk("--json", *args, env=env, debugger_name=debugger)
    if done.stdout.strip().startswith("{"):
        return done.returncode, json.loads(done.stdout)
    return done.returncode, done.stderr.strip()


class BothWays(unittest.TestCase):
    def same_walks(self, args, debugger, **env):
        by_next = walked(args, debugger, "next", **env)
        by_stops = walked(args, debugger, "stops", **env)
        self.assertIsInstance(by_next[1], dict, by_next[1])
        self.assertIsInstance(by_stops[1], dict, by_stops[1])
        self.assertEqual(by_next[1]["stepping"], "next")
        self.assertEqual(by_stops[1]["stepping"], "stops", by_stops[1].get("stepping_note"))
        self.assertEqual(by_stops[0], by_next[0])
        self.assertEqual(without_timing(by_stops[1]), without_timing(by_next[1]))

    @unittest.skipUnless(os.environ.get("PROGRAMS"), "the build made no programs of the learner's kind")
    def test_same_walks_of_every_program(self):
        for name, args in cases():
            for debugger in debuggers():
                with self.subTest(name, debugger=debugger):
                    self.same_walks(args, debugger)

    @unittest.skipIf(WINDOWS, "a learner's own file is built for Linux")
    def test_same_walks_of_a_learners_file(self):
        with tempfile.TemporaryDirectory() as cache:
            for name, given in OWN_FILES:
                for debugger in debuggers():
                    with self.subTest(name, debugger=debugger):
                        source = os.path.join(support.HERE, "programs", name)
                        compiler = ["--compiler", "clang++"] if debugger == "lldb" else []
                        self.same_walks([source, *compiler, *given], debugger, XDG_CACHE_HOME=cache)


if __name__ == "__main__":
    sys.exit(unittest.main(verbosity=2))
