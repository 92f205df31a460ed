"""The walkthrough as a learner meets it: its table, its picture, and its answers to bad conditions."""

import json
import os
import re
import shutil
import sys
import tempfile
import unittest

import support


class BadConditions(unittest.TestCase):
    """Each gets one clear line naming the fix and a non-zero status, never a traceback."""

    def test_each_names_its_fix(self):
        empty = tempfile.mkdtemp()
        self.addCleanup(os.rmdir, empty)
        cases = [
            ("no debugger on PATH", ["--program", support.program()], {**os.environ, "PATH": empty}, "install it"),
            ("no built program", ["--program", os.path.join(empty, "main")], None, "cmake --workflow --preset"),
            ("no debug information", ["--program", os.environ["PROGRAM_WITHOUT_DEBUG_INFO"]], None, "debug information"),
            ("optimised build", ["--program", os.environ["PROGRAM_OPTIMISED"]], None, "-O0"),
            # a program that never comes to main: however fast the machine, the walk cannot begin in time
            ("walk out of time", ["--program", os.environ["PROGRAM_NEVER_MAIN"], "--timeout", "2"], None, "a longer --timeout"),
        ]
        if support.debugger() == "lldb":
            cases.append(("no Python module for lldb", ["--program", support.program()],
                          {**os.environ, "PATH": self.lldb_without_its_module()}, "apt-get install python3-lldb-14"))
        for name, args, env, fix in cases:
            with self.subTest(name):
                for extra in ([], ["--json"]):
                    done = support.run_walk(*args, *extra, env=env)
                    self.assertNotEqual(done.returncode, 0)
                    self.assertEqual(done.stdout, "", "a half-printed table")
                    lines = done.stderr.splitlines()
                    self.assertEqual(len(lines), 1, done.stderr)
                    self.assertIn(fix, lines[0])
                    self.assertNotIn("Traceback", done.stderr)

    def lldb_without_its_module(self):
        """A PATH whose lldb comes from an llvm tree that holds no Python module."""
        root = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, root)
        bin_dir = os.path.join(root, "llvm-14", "bin")
        os.makedirs(bin_dir)
        lldb = os.path.join(bin_dir, "lldb")
        with open(lldb, "w", encoding="utf-8") as f:
            f.write("#!/bin/sh\necho %s/nowhere\n" % root)  # as lldb -P names a folder that is not there
        os.chmod(lldb, 0o755)
        return bin_dir


COLUMNS = ["tab[%d]" % k for k in range(6)] + ["wsk", "b", "c", "d", "e"]


class Output(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        done = support.run_walk("--program", support.program())
        assert done.returncode == 0, done.stderr
        cls.plain = done.stdout

    def rows(self, text):
        return [line for line in text.splitlines() if line[:4].strip().isdigit()]

    def test_one_row_a_step_marking_what_it_changed(self):
        """Every cell shows the expected value, starred exactly when it differs from the step before."""
        def cells(step):
            return [None] * len(COLUMNS) if step is None else [*step["tab"], step["wsk"], *(step[n] for n in "bcde")]

        expected = support.expected_steps()
        rows = self.rows(self.plain)
        self.assertNotIn("\x1b[", self.plain)
        self.assertEqual([int(r[:4]) for r in rows], [step["step"] for step in expected])
        before = None
        for step, row in zip(expected, rows):
            for column, shown, now, was in zip(COLUMNS, row.split()[1:], cells(step), cells(before)):
                with self.subTest(step=step["step"], column=column):
                    self.assertEqual(shown, (support.UNSET if now is None else str(now)) + ("*" if now != was else ""))
            before = step

    def test_picture_draws_empty_slots_before_the_table(self):
        lines = self.plain.splitlines()
        step2 = lines.index(self.rows(self.plain)[1])
        slots, marker = lines[step2 + 1], lines[step2 + 2]
        self.assertTrue(slots.strip().startswith("[    ][    ][   1][  -3]"), slots)
        self.assertEqual(marker.index("^"), slots.index("[") + 3, "the cursor is not under the first empty slot")
        self.assertIn("position -2", marker)

    def in_terminal(self, env):
        status, shown = support.in_terminal(support.walk_command("--program", support.program()), env=env)
        self.assertEqual(status, 0, shown)
        return shown

    def test_highlight_on_a_terminal_unless_no_color(self):
        env = {k: v for k, v in os.environ.items() if k != "NO_COLOR"}
        env["TERM"] = "xterm"
        self.assertIn("\x1b[", self.in_terminal(env))
        plain = self.in_terminal({**env, "NO_COLOR": "1"})
        self.assertNotIn("\x1b[", plain)
        self.assertIn("1*", plain)


def screen(text):
    """The lines a terminal shows of what was written to it: a carriage return writes over its line."""
    lines = []
    for line in text.split("\n"):
        shown = ""
        for part in line.split("\r"):
            shown = part + shown[len(part):]
        lines.append(shown.rstrip())
    return lines


class Progress(unittest.TestCase):
    """A walk that runs more than a second says how far it has gone, on standard error at a terminal only.
    Each walks a program that goes round its loop until the test lets it end."""

    def setUp(self):
        self.gate_walk = support.walk_command("--program", os.environ["GATE_WALK"])

    def test_shown_at_a_terminal_as_it_goes_then_erased(self):
        # let the program end once a count of steps taken is shown: on a busy machine the first line may come
        # before the first step
        gate = support.Gate(shown=r"walk: [1-9]\d* steps? so far")
        status, shown = support.in_terminal(self.gate_walk, env={**os.environ, "NO_COLOR": "1"}, watch=gate)
        self.assertEqual(status, 0, shown)
        counts = [int(n) for n in re.findall(r"walk: (\d+) steps? so far, \d+ s", shown)]
        self.assertTrue(counts, "no progress shown:\n" + shown[:2000])
        self.assertEqual(counts, sorted(counts), "the count went back")
        self.assertGreater(counts[-1], 0)
        lines = screen(shown)
        self.assertEqual([line for line in lines if "so far" in line], [], "the progress line was left on the screen")
        self.assertIn("gate_walk.cpp, stepped line by line", lines[0], "the table does not begin the screen")
        self.assertIn("main returned; the process exited with status 0.", lines)

    def test_nothing_shown_but_at_a_terminal_and_without_json(self):
        # past the second after which a terminal would show it
        status, out, err = support.Gate(after=2).walk(self.gate_walk)
        self.assertEqual((status, err), (0, ""), out[-2000:])
        status, shown = support.in_terminal(self.gate_walk + ["--json"], watch=support.Gate(after=2))
        self.assertEqual(status, 0, shown[-2000:])
        self.assertNotIn("so far", shown)
        json.loads(shown)


if __name__ == "__main__":
    sys.exit(unittest.main(verbosity=2))
