"""gdb and lldb over the same binary: the learner sees the same walk whichever one steps it."""

import json
import os
import shutil
import sys
import tempfile
import unittest

import support

DEBUGGERS = ("gdb", "lldb")


def without_debugger(walk):
    """The walk without what each debugger tells of itself: its name, and how long a cut walk took."""
    out = {k: v for k, v in walk.items() if k not in ("debugger", "debugger_version")}
    if "end" in out:
        out["end"] = {k: v for k, v in out["end"].items() if k != "seconds"}
    return out


def without_printed(walk):
    """The walk with what each debugger prints of a value of kind other (a std::list) left out."""
    for record in walk.get("steps", []):
        for holder in record.get("frames", []) + record.get("regions", []):
            for value in holder["values"]:
                if value["kind"] == "other":
                    value["value"] = "..."
    return walk


class SameWalk(unittest.TestCase):
    def test_same_records(self):
        for extra in ([], ["--into-foo"]):
            with self.subTest(args=extra):
                gdb, lldb = (support.walk_json(None, *extra, debugger_name=name) for name in DEBUGGERS)
                self.assertEqual([gdb["debugger"], lldb["debugger"]], list(DEBUGGERS))
                self.assertEqual(without_debugger(lldb), without_debugger(gdb))

    def test_same_table(self):
        tables = {}
        for name in DEBUGGERS:
            done = support.run_walk("--program", support.program(), debugger_name=name)
            self.assertEqual(done.returncode, 0, done.stderr)
            tables[name] = done.stdout.splitlines()
        for name, lines in tables.items():
            self.assertIn("stepped line by line by %s " % name, lines[0])
        # addresses included: both start the program the same way
        self.assertEqual(tables["lldb"][1:], tables["gdb"][1:])

    @unittest.skipUnless(os.environ.get("PROGRAMS"), "the build made no programs of the learner's kind")
    def test_same_walks_of_every_program(self):
        with open(os.path.join(support.HERE, "programs", "expected.json"), encoding="utf-8") as f:
            table = {k: v for k, v in json.load(f).items() if not k.startswith("#") and not v.get("windows")}
        only = os.environ.get("PROGRAM_CASE")  # the build walks each program as a test of its own
        if only:
            table = {k: v for k, v in table.items() if k == only}
        cache = tempfile.mkdtemp(prefix="agree ")
        self.addCleanup(shutil.rmtree, cache, True)
        for name, case in table.items():
            with self.subTest(name):
                args = support.case_arguments(case)
                env = {**os.environ, "XDG_CACHE_HOME": cache}
                done = [support.run_walk("--json", *args, debugger_name=d, env=env) for d in DEBUGGERS]
                self.assertEqual(done[0].returncode, done[1].returncode, done[1].stderr)
                gdb, lldb = (without_debugger(json.loads(d.stdout)) for d in done)
                if case.get("printed_by_each"):  # a type the walk does not read, shown as each debugger prints it
                    gdb, lldb = without_printed(gdb), without_printed(lldb)
                self.assertEqual(lldb, gdb)


if __name__ == "__main__":
    sys.exit(unittest.main(verbosity=2))
