"""Stepping by stops against the debugger's own `next` and `step`: every program of programs/
walked both ways under each debugger gives the same records, but for how it stepped and how long
a cut walk took."""

import json
import os
import shutil
import sys
import unittest

import support

EXPECTED = os.path.join(support.HERE, "programs", "expected.json")
WINDOWS = bool(os.environ.get("PROGRAM_RUNNER"))


def debuggers():
    """gdb, and lldb where it is installed and the build is a native one."""
    return ["gdb"] + (["lldb"] if shutil.which("lldb") and not WINDOWS else [])


def cases():
    """(name, arguments) of each program's walk of the kind this build makes; the one PROGRAM_CASE
    names when it names one."""
    with open(EXPECTED, encoding="utf-8") as f:
        table = json.load(f)
    only = os.environ.get("PROGRAM_CASE")
    for name, case in table.items():
        if name.startswith("#") or only and name != only or bool(case.get("windows")) != WINDOWS:
            continue
        given = [a.replace("{programs}", os.path.join(support.HERE, "programs")) for a in case["args"]]
        program = os.path.join(os.environ["PROGRAMS"], "program_" + case["program"] + (".exe" if WINDOWS else ""))
        yield name, ["--program", program, *given]


def without_timing(walk):
    """The walk without how it stepped, and how long a cut walk took."""
    out = {k: v for k, v in walk.items() if k not in ("stepping", "stepping_note")}
    if "end" in out:
        out["end"] = {k: v for k, v in out["end"].items() if k != "seconds"}
    return out


def walked(args, debugger, stepping):
    env = {k: v for k, v in os.environ.items() if k != "WALK_STEPPING"}
    if stepping == "next":
        env["WALK_STEPPING"] = "next"
    done = support.run_walk("--json", *args, env=env, debugger_name=debugger)
    if done.stdout.strip().startswith("{"):
        return done.returncode, json.loads(done.stdout)
    return done.returncode, done.stderr.strip()


class BothWays(unittest.TestCase):
    @unittest.skipUnless(os.environ.get("PROGRAMS"), "the build made no programs of the learner's kind")
    def test_same_walks_of_every_program(self):
        for name, args in cases():
            for debugger in debuggers():
                with self.subTest(name, debugger=debugger):
                    by_next = walked(args, debugger, "next")
                    by_stops = walked(args, debugger, "stops")
                    self.assertIsInstance(by_next[1], dict, by_next[1])
                    self.assertIsInstance(by_stops[1], dict, by_stops[1])
                    self.assertEqual(by_next[1]["stepping"], "next")
                    self.assertEqual(by_stops[0], by_next[0])
                    self.assertEqual(without_timing(by_stops[1]), without_timing(by_next[1]))


if __name__ == "__main__":
    sys.exit(unittest.main(verbosity=2))
