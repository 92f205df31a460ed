"""The real debugger over the real binary: every step shows the expected values."""

import os
import shutil
import sys
import tempfile
import unittest

import support

from walk.model import expressions


class Steps(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.walk = support.walk_json()
        cls.main = [r for r in cls.walk["steps"] if r["function"] == "main"]

    def test_values_after_every_step(self):
        # the learner's check of the hand-worked table: the same code a learner runs with --check
        self.assertEqual(support.wrong_cells(self.walk), [])
        expected = support.expected_steps()
        self.assertEqual([r["step"] for r in self.main], [want["step"] for want in expected])
        for want, have in zip(expected, self.main):
            with self.subTest(step=want["step"]):
                self.assertTrue(have["text"], "the step stands on an empty line")
                if support.fields(have)["wsk"] is not None:
                    self.assertRegex(support.fields(have)["wsk"]["address"], r"^0x[0-9a-f]+$")
        lines = [r["line"] for r in self.main]
        self.assertEqual(lines, sorted(set(lines)), "a line was stepped twice or out of order")

    def test_the_program_ends_with_status_zero(self):
        self.assertEqual(self.walk["exit_status"], 0)

    def test_nothing_is_marked(self):
        # step 2 only computes an address before the table; every read and write after stays inside it
        for walk in (self.walk, support.walk_json(None, "--into")):
            self.assertEqual([(r["step"], r["sub"], f["text"]) for r in walk["steps"] for f in r["faults"]], [])

    def test_every_variable_has_storage_of_its_own(self):
        into = support.walk_json(None, "--into-foo")
        pointer = int(os.environ.get("EXPECT_POINTER_BYTES", "8"))
        sizes = {"tab": 6 * 4, "wsk": pointer, "b": 4, "c": 4, "d": 4, "e": 4, "n": 4, "i": 4}
        spans = []
        for function, names in (("main", "tab wsk b c d e"), ("foo", "tab n i")):
            storage = into["storage"][function]
            self.assertEqual(sorted(storage), sorted(names.split()), function)
            for name, place in storage.items():
                want = pointer if function == "foo" and name == "tab" else sizes[name]
                self.assertEqual(place["size"], want, "%s's %s" % (function, name))
                spans.append((int(place["address"], 16), place["size"], "%s's %s" % (function, name)))
        spans.sort()
        for (start, size, name), (next_start, _, next_name) in zip(spans, spans[1:]):
            self.assertLessEqual(start + size, next_start, "%s overlaps %s" % (name, next_name))


class IntoFoo(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.walk = support.walk_json(None, "--into-foo")
        cls.foo = [r for r in cls.walk["steps"] if r["function"] == "foo"]

    def test_main_shows_the_same_steps(self):
        plain = support.walk_json()
        self.assertEqual(
            [support.shown(r) for r in self.walk["steps"] if r["function"] == "main"],
            [support.shown(r) for r in plain["steps"]],
        )

    def test_header_and_body_alternate(self):
        self.assertTrue(self.foo, "no step inside foo")
        self.assertTrue(all(r["step"] == 3 for r in self.foo))
        entry, *loop = self.foo
        header, body = loop[0]["line"], loop[1]["line"]
        self.assertLess(entry["line"], header)
        self.assertNotEqual(header, body)
        # three passes and the test that ends the loop
        self.assertEqual([r["line"] for r in loop], [header, body] * 3 + [header])
        self.assertEqual([r["sub"] for r in self.foo], list(range(1, len(self.foo) + 1)))

    def test_parameters_index_and_element(self):
        entry, *loop = self.foo
        foo = support.fields(entry)["foo"]
        self.assertEqual(foo["tab"]["position"], 0)
        self.assertEqual(foo["n"], 3)
        self.assertIsNone(foo["i"])
        headers = loop[0::2]
        # After the last test of the loop foo stands on its closing brace, where i is out of scope.
        self.assertEqual([support.fields(r)["foo"].get("i") for r in headers], [0, 1, 2, None])
        # right after the loop's header has let i through, the body's tab[i] reaches the element it triples
        self.assertEqual(
            [[(text, place.path, place.value) for text, place in expressions.reaches(r, self.walk["lines"])] for r in headers],
            [[("tab[i]", "tab[0]", 1)], [("tab[i]", "tab[1]", -3)], [("tab[i]", "tab[2]", 2)], []],
        )
        self.assertEqual(
            [support.fields(r)["tab"] for r in loop[1::2]],
            [[3, -3, 2, 2, 9, 8], [3, -9, 2, 2, 9, 8], [3, -9, 6, 2, 9, 8]],
        )

    def test_the_cursor_stays_before_the_table_in_foo(self):
        self.assertEqual({support.fields(r)["wsk"]["position"] for r in self.foo}, {-2})


# Start-up files that would change every step if the walk read them: random
# addresses, a stop in foo, another environment, output of their own.
LOUD_START_UP_FILES = {
    ".gdbinit": "set disable-randomization off\nset environment LOUD=1\nbreak foo\nset step-mode on\necho loud gdbinit\\n\n",
    ".config/gdb/gdbinit": "set disable-randomization off\nbreak foo\necho loud xdg gdbinit\\n\n",
    ".gdbearlyinit": "echo loud early init\\n\n",
    ".lldbinit": "settings set target.disable-aslr false\nsettings set target.env-vars LOUD=1\n"
                 "breakpoint set --name foo\nscript print('loud lldbinit')\n",
    ".lldbinit-lldb": "settings set target.disable-aslr false\nbreakpoint set --name foo\n",
}


class StartUpFiles(unittest.TestCase):
    """The user's own debugger start-up files stay out of the walk."""

    def test_a_home_with_loud_start_up_files_walks_the_same(self):
        home = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, home)
        for name, text in LOUD_START_UP_FILES.items():
            os.makedirs(os.path.dirname(os.path.join(home, name)), exist_ok=True)
            with open(os.path.join(home, name), "w", encoding="utf-8") as f:
                f.write(text)
        loud = {**os.environ, "HOME": home, "XDG_CONFIG_HOME": os.path.join(home, ".config")}
        for extra in ([], ["--into-foo"]):
            with self.subTest(args=extra):
                self.assertEqual(support.walk_json(None, *extra, env=loud), support.walk_json(None, *extra))


if __name__ == "__main__":
    sys.exit(unittest.main(verbosity=2))
