"""A learner's table of values: how it is read, and the rules that judge each cell against a walk."""

import os
import sys
import unittest

import support

sys.path.insert(0, os.path.dirname(support.WALK))
import answers  # noqa: E402
import quiz  # noqa: E402

UNSET = support.UNSET


def value(name, kind, shown, element=None):
    out = {"name": name, "kind": kind, "declared": 1, "address": "0x1000", "size": 4, "value": shown}
    if element:
        out["element"] = element
    return out


def pointer(position, array="tab", address="0x1000"):
    return {"address": address, "array": array, "frame": "main", "position": position}


def record(step, frames, sub=None, line=None):
    return {"step": step, "sub": sub, "line": line or 10 + step, "text": "line %d;" % step,
            "frames": [{"function": f, "line": 0, "values": v} for f, v in frames]}


# A walk of a small program: an array, a cursor into it, an int set at step 2,
# a char, a bool, a double, and a struct shown as the debugger prints it; a
# routine whose `tab` hides main's; at step 3, characters that are escapes,
# doubles that round to a tie at six digits, and a name of letters beyond ASCII.
WALK = {
    "source": "x.cpp", "program": "x", "debugger": "gdb", "debugger_version": "13.1",
    "steps": [
        record(1, [("main", [value("tab", "array", [1, -3, 2], "int"), value("wsk", "pointer", None),
                             value("b", "int", None), value("ch", "char", 97), value("ok", "bool", True),
                             value("x", "float", 3.14159), value("s", "other", "{a = 1, b = 2}")])]),
        record(2, [("main", [value("tab", "array", [1, -3, 2], "int"), value("wsk", "pointer", pointer(-2)),
                             value("b", "int", 6), value("ch", "char", 97), value("ok", "bool", False),
                             value("x", "float", 3.14159), value("s", "other", "{a = 1, b = 2}")])]),
        record(2, [("main", [value("tab", "array", [1, -3, 2], "int")]),
                   ("foo", [value("tab", "pointer", pointer(0)), value("n", "int", 3),
                            value("p", "pointer", {"address": "0x0", "array": None, "frame": None, "position": None, "null": True})])],
               sub=1),
        record(3, [("main", [value("tab", "array", [3, -9, 6], "int"), value("wsk", "pointer", pointer(3)),
                             value("b", "int", 6), value("ch", "char", 10), value("z", "char", 0),
                             value("y", "float", 1234565.0), value("big", "float", 1.5000000000015e+23),
                             value("fs", "array", [123456.5, 1000005.0, 2.5e-05], "float"),
                             value("\u00fcn\u00ef", "int", 7)])]),
    ],
}


def checked(text):
    return answers.check(answers.parse(text, "answers"), WALK, "answers")


class Reading(unittest.TestCase):
    def test_plain_and_markdown_read_the_same(self):
        plain = "step tab wsk b\n1 1,-3,2 - -\n# a comment\n2 ? -2 6\n"
        markdown = "| step | tab | wsk | b |\n|---|:---:|---:|---|\n| 1 | 1, -3, 2 | — | — |\n| 2 |  | -2 | 6 |\n"
        for name, text in (("plain", plain), ("markdown", markdown)):
            with self.subTest(name):
                table = answers.parse(text)
                self.assertEqual(table.columns, ["tab", "wsk", "b"])
                self.assertEqual(list(table.rows), ["1", "2"])
                self.assertEqual([m.verdict.right for m in checked(text)], [True] * 5)

    def test_blank_and_question_mark_are_not_asked(self):
        marks = checked("| step | b | tab[0] |\n| 2 | ? | |\n| 3 | 6 | ? |\n")
        self.assertEqual([(m.step, m.cell.column) for m in marks], [("3", "b")])

    def test_each_unreadable_table_names_its_line_and_column(self):
        cases = [
            ("no header", "", "holds no table"),
            ("header without step", "tab wsk\n1 2\n", "line 1: the first row must name the columns, starting with `step`"),
            ("bad column name", "step 2x\n1 3\n", "line 1: '2x' is not a variable's name"),
            ("column twice", "step b b\n", "line 1: the header names b twice"),
            ("missing cell", "step b c\n1 2\n", "line 2: 2 cells where the header names 3 columns (write ? for a cell"),
            ("bad step", "step b\nfour 6\n", "line 2, column step: 'four' is not a step number"),
            ("step twice", "step b\n1 6\n1 6\n", "line 3: step 1 has a row already, on line 2"),
            ("only a header", "step b\n", "answers asks nothing: it holds a header but no row"),
            ("only a Markdown header", "| step | b |\n|---|---|\n", "answers asks nothing: it holds a header but no row"),
            ("every cell blank", "step | b | c\n1 | ? | ?\n2 | | ?\n", "answers asks nothing: every cell is blank or ?"),
            ("a long number", "step b\n1 " + "9" * 5000 + "\n",
             "line 2, column b: a number of 5000 digits (999999999999\u2026), longer than any value"),
            ("a long step", "step b\n" + "1" * 5000 + " 6\n", "line 2, column step: a number of 5000 digits"),
            ("a long element", "step tab[" + "1" * 5000 + "]\n1 6\n", "line 1: tab[11111111\u2026 holds a number of 5000 digits"),
        ]
        for name, text, message in cases:
            with self.subTest(name):
                with self.assertRaises(answers.TableError) as caught:
                    answers.parse(text, "answers")
                self.assertIn(message, str(caught.exception))
                self.assertNotIn("\n", str(caught.exception))

    def test_a_byte_order_mark_is_not_part_of_the_header(self):
        table = answers.parse("\ufeffstep | b\n2 | 6\n")
        self.assertEqual(table.columns, ["b"])

    def test_a_name_of_letters_beyond_ascii(self):
        (mark,) = checked("step | \u00fcn\u00ef\n3 | 7\n")
        self.assertEqual((mark.cell.column, mark.verdict.right), ("\u00fcn\u00ef", True))

    def test_each_table_that_does_not_fit_the_program_says_why(self):
        cases = [
            ("unknown name", "step b f\n1 - 2\n", "answers names f, which the program does not have (its variables: b, big, ch,"),
            ("another program", "step x1 y1\n1 2 3\n", "names none of the program's variables"),
            ("step past the last", "step b\n1 -\n12 6\n", "line 3: step 12, but the walk has 3 steps"),
            ("routine step without --into", "step b\n1.4 6\n", "the walk has no step 1.4"),
            ("element past the end", "step tab[5]\n1 0\n", "line 2, column tab[5]: tab has no element [5]"),
            ("pointer in an int column", "step b\n2 tab+1\n", "line 2, column b: 'tab+1' is not a whole number (b is an integer)"),
            ("not a number", "step b\n# c\n2 6x\n", "line 3, column b: '6x' is not a number, a pointer's position"),
            ("array element", "step tab\n1 1,x!,2\n", "line 2, column tab: '1,x!,2' holds 'x!', which is not a number"),
            ("wrong count of elements", "step tab\n1 1,2\n", "line 2, column tab: 2 elements written, but tab has 3"),
            ("a lone backslash", "step ch\n1 '\\'\n", "line 2, column ch: '\\' is a lone backslash: the backslash character is written '\\\\'"),
            ("an Arabic-Indic digit", "step b\n2 \u0666\n", "line 2, column b: '\u0666' is not a number"),
        ]
        for name, text, message in cases:
            with self.subTest(name):
                with self.assertRaises(answers.TableError) as caught:
                    checked(text)
                self.assertIn(message, str(caught.exception))


class Judging(unittest.TestCase):
    """Each kind of column: (written, right?, what the debugger's value is written as)."""

    CASES = [
        # array, whole and by element
        ("tab", "1", "1,-3,2", True, "1,-3,2"),
        ("tab", "3", "3, -9, ?", True, "3,-9,6"),
        ("tab", "3", "3,-3,6", False, "3,-9,6"),
        ("tab[1]", "3", "-9", True, "-9"),
        ("tab[1]", "3", "-3", False, "-9"),
        # a pointer by its position, in each way of writing it
        ("wsk", "2", "-2", True, "-2"),
        ("wsk", "2", "tab-2", True, "tab-2"),
        ("wsk", "3", "tab[3]", True, "tab[3]"),
        ("wsk", "3", "&tab[3]", True, "&tab[3]"),
        ("wsk", "3", "tab+2", False, "tab+3"),
        ("wsk", "3", "tab+3", True, "tab+3"),
        ("wsk", "3", "tab + 3", True, "tab+3"),
        ("wsk", "3", "2", False, "3"),
        ("wsk", "2", "null", False, "-2"),
        ("p", "2.1", "null", True, "null"),
        ("p", "2.1", "0", False, "null"),
        ("wsk", "2", "0x1000", True, "0x1000"),
        # integers, and not yet set either way
        ("b", "2", "6", True, "6"),
        ("b", "2", "+6", True, "6"),
        ("b", "2", "0x6", True, "6"),
        ("b", "2", "7", False, "6"),
        ("b", "1", "-", True, UNSET),
        ("b", "1", "0", False, UNSET),
        ("b", "2", UNSET, False, "6"),
        ("b", "1", "\u2013", True, UNSET),
        ("b", "1", "--", True, UNSET),
        ("b", "2", "--", False, "6"),
        ("wsk", "1", "-2", False, UNSET),
        # a variable of a routine's frame, and one out of scope there; the
        # routine's name hides main's
        ("n", "2.1", "3", True, "3"),
        ("wsk", "2.1", "-", True, UNSET),
        ("wsk", "2.1", "-2", False, UNSET),
        ("n", "1", "3", False, UNSET),
        ("tab", "2.1", "tab", True, "tab"),
        ("tab", "2.1", "0", True, "0"),
        # the other kinds
        ("ch", "1", "'a'", True, "'a'"),
        ("ch", "1", "97", True, "97"),
        ("ch", "1", "'b'", False, "'a'"),
        ("ch", "3", "'\\n'", True, "10"),
        ("ch", "3", "'n'", False, "10"),
        ("ch", "3", "10", True, "10"),
        ("z", "3", "'\\0'", True, "0"),
        ("z", "3", "'0'", False, "0"),
        ("ok", "2", "false", True, "false"),
        ("ok", "2", "1", False, "false"),
        ("x", "1", "3.14", True, "3.14159"),
        ("x", "1", "3.15", False, "3.14159"),
        ("x", "1", "3", True, "3.14159"),
        ("\u00fcn\u00ef", "3", "7", True, "7"),
        # decimals as written, the exponent counted: 31.5e-1 is 3.15
        ("x", "1", "3.1416e0", True, "3.14159"),
        ("x", "1", "314.159e-2", True, "3.14159"),
        ("x", "1", "31.5e-1", False, "3.14159"),
        ("x", "1", "0.0314159E2", True, "3.14159"),
        ("x", "1", "9" * 400, False, "3.14159"),  # past the largest double
        ("x", "1", "1e400", False, "3.14159"),
        # a million or more, written as %g writes it, and rounded as it rounds a tie (to even)
        ("y", "3", "1.23456e+06", True, "1.23456e+06"),
        ("y", "3", "1234565", True, "1.23456e+06"),
        ("y", "3", "1.23458e6", False, "1.23456e+06"),
        ("fs", "3", "123456.5, 1000005, 2.5e-5", True, "123456,1e+06,2.5e-05"),
        ("fs", "3", "123456.4, ?, ?", False, "123456,1e+06,2.5e-05"),
        # just past half a unit of 1e23 (1e23 to the nearest 1e23): wrong by the exact
        # power of ten, right by 10.0 ** 23, which is a bit over it
        ("big", "3", "1e23", False, "1.5e+23"),
        ("s", "1", "{a = 1, b = 2}", True, "{a = 1, b = 2}"),
    ]

    def test_each_kind_of_cell(self):
        for column, step, written, right, shown in self.CASES:
            with self.subTest(column=column, step=step, written=written):
                # pipes, so that a cell may hold blanks
                (mark,) = checked("step | %s\n%s | %s\n" % (column, step, written))
                self.assertEqual((mark.verdict.right, mark.verdict.shown), (right, shown))

    def test_the_score(self):
        marks = checked("step | b | wsk\n1 | - | -\n2 | 7 | -2\n3 | 6 | 3\n")
        self.assertEqual(answers.score(marks), (5, 6))


class Quizzing(unittest.TestCase):
    """The quiz's rules, with the learner's lines scripted: what it asks, judges and scores."""

    def play(self, lines, steps=None):
        said, script = [], list(lines)

        def ask(prompt):
            said.append(prompt)
            if not script:
                raise EOFError
            return script.pop(0)

        game = quiz.Quiz({"steps": WALK["steps"][:2]}, ask, said.append, steps)
        try:
            game.run()
        except EOFError:
            pass
        return said, game

    def test_right_wrong_kept_skipped_and_asked_again(self):
        # step 1: every variable, in declaration order; step 2 ends midway at Ctrl-D
        step1 = ["1,-3,2", "", "", "'a'", "true", "3.1", "?"]
        step2 = ["", "-2", "seven", "9" * 5000, "7"]
        said, game = self.play(step1 + step2)
        self.assertIn("step 1 runs line 11: line 1;", said)
        self.assertIn("  b = 6   wrong: you said 7", said)
        self.assertTrue(any("'seven' is not a whole number" in line for line in said), said)
        self.assertIn("  a number of 5000 digits (999999999999\u2026), longer than any value", said)
        self.assertIn("  wsk = -2   right", said)
        lines, total = game.summary()
        self.assertIn("  tab: 2 of 2 right", lines)
        self.assertIn("  b: 1 of 2 right", lines)
        self.assertNotIn("s:", " ".join(lines))  # skipped, so never scored
        self.assertEqual(total, [8, 9])

    def test_only_the_steps_asked(self):
        said, _ = self.play([""] * 20, steps=quiz.parse_steps("2"))
        self.assertFalse(any(line.startswith("step 1 ") for line in said))
        self.assertTrue(any(line.startswith("step 2 ") for line in said))

    def test_step_ranges(self):
        for text, inside, outside in (("4-8", [4, 8], [3, 9]), ("3", [3], [2, 4]), ("2,5-6", [2, 5, 6], [3, 7]), ("4-", [4, 99], [3])):
            with self.subTest(text):
                wanted = quiz.parse_steps(text)
                self.assertEqual([wanted(n) for n in inside + outside], [True] * len(inside) + [False] * len(outside))
        for text in ("x", "8-4", ""):
            with self.subTest(text):
                with self.assertRaises(ValueError):
                    quiz.parse_steps(text)


if __name__ == "__main__":
    sys.exit(unittest.main(verbosity=2))
