"""Programs of lists, trees, heap arrays, smart pointers and C strings, walked under each debugger and
checked against their true tables: what gdb's own `print` showed after each step (programs/truths/NAME.md,
written by tests/truth.py, never by the walk). Every cell must be right, under gdb and under lldb alike.

PROGRAMS names the folder the build put the programs in; PROGRAM_CASE one case, when the build runs each
as a test of its own; STEPPING_DEBUGGERS the debuggers the build walks with.
"""

import json
import os
import re
import shutil
import sys
import tempfile
import unittest

import support

TRUTHS = os.path.join(support.HERE, "programs", "truths")
# walked as a learner's own file, which the walk compiles: a C file, as C17
OWN_FILES = {"c_list"}


def debuggers():
    return [d for d in os.environ.get("STEPPING_DEBUGGERS", "gdb").split(",") if d]


def cases():
    with open(os.path.join(TRUTHS, "cases.json"), encoding="utf-8") as f:
        table = json.load(f)
    only = os.environ.get("PROGRAM_CASE")
    return [(name, case) for name, case in table.items() if not name.startswith("#") and (not only or name == only)]


def lines_of(path):
    """The line each step of main ran, as the table's own comment says gdb stepped them."""
    with open(path, encoding="utf-8") as f:
        found = re.search(r"^# lines: (.*)$", f.read(), re.M)
    return [int(n) for n in found.group(1).split()]


class Truths(unittest.TestCase):
    def test_every_cell_as_gdb_printed_it(self):
        cache = tempfile.mkdtemp(prefix="truths ")
        self.addCleanup(shutil.rmtree, cache, True)
        for name, case in cases():
            table = os.path.join(TRUTHS, name + ".md")
            for debugger in debuggers():
                with self.subTest(name, debugger=debugger):
                    if name in OWN_FILES:
                        compiler = ["--compiler", "clang++"] if debugger == "lldb" else []
                        target = [os.path.join(support.HERE, "programs", case["source"]), *compiler]
                    else:
                        target = ["--program", os.path.join(os.environ["PROGRAMS"], "program_" + name)]
                    done = support.run_walk("--check", table, "--json", *target, debugger_name=debugger,
                                            env={**os.environ, "XDG_CACHE_HOME": cache})
                    self.assertNotIn("Traceback", done.stderr)
                    self.assertTrue(done.stdout.startswith("{"), done.stderr.strip())
                    checked = json.loads(done.stdout)
                    wrong = ["step %s %s: gdb printed %s, the walk shows %s" % (c["step"], c["variable"], c["written"], c["shown"])
                             for c in checked["cells"] if not c["right"]]
                    self.assertEqual(wrong, [])
                    want = lines_of(table)
                    ran = {int(c["step"]): c["line"] for c in checked["cells"]}
                    self.assertEqual({k: want[k - 1] for k in ran}, ran, "the walk's steps ran other lines than gdb's")
                    self.assertEqual(done.returncode, 0, done.stderr.strip())


if __name__ == "__main__":
    sys.exit(unittest.main(verbosity=2))
