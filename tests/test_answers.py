"""A learner's table of values: how it is read, and the rules that judge each cell against a walk."""

import re
import sys
import unittest

import support

from walk.judge import answers
from walk.judge import checking
from walk.model import expressions
from walk.judge import hints
from walk.cli import quiz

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
# doubles that round to a tie at six digits, a name of letters beyond ASCII,
# doubles no digits write, a pointer left dangling and one into v's buffer.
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
                             value("\u00fcn\u00ef", "int", 7), value("far", "float", float("inf")), value("odd", "float", float("nan")),
                             value("old", "pointer", dict(pointer(1), dangling="freed at step 3")),
                             value("rest", "pointer", dict(pointer(2), owner="v"))])]),
    ],
}


def checked(text):
    return checking.check(answers.parse(text, "answers"), WALK, "answers")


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

    def test_a_cell_in_italics_is_given_not_asked(self):
        # as a worksheet gives it, in either of Markdown's italics
        marks = checked("| step | b | tab | wsk |\n| 2 | *6* | **1, -3, 2** | -2 |\n| 3 | 6 | *3, -9, 6* | *3* |\n")
        self.assertEqual([(m.step, m.cell.column) for m in marks], [("2", "wsk"), ("3", "b")])
        with self.assertRaisesRegex(answers.TableError, "asks nothing"):
            answers.parse("step | b\n2 | *6*\n")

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

    def test_a_table_as_a_course_page_prints_it(self):
        # a capital Step, names in backticks, a typeset minus, and each dash for not yet set
        page = ("| Step | `tab` | `wsk` | `b` |\n|:---:|---|---|---|\n| 1 | 1, \u22123, 2 | \u2014 | \u2013 |\n"
                "| `2` | `1,-3,2` | tab\u22122 | 6 |\n| 3 | | \u2212 | - |\n")
        table = answers.parse(page)
        self.assertEqual(table.columns, ["tab", "wsk", "b"])
        self.assertEqual([(m.step, m.cell.column, m.verdict.right) for m in checked(page)],
                         [("1", "tab", True), ("1", "wsk", True), ("1", "b", True), ("2", "tab", True), ("2", "wsk", True),
                          ("2", "b", True), ("3", "wsk", False), ("3", "b", False)])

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
            ("a word in an int column", "step b\n2 six\n", "line 2, column b: 'six' is not a whole number (b is an integer)"),
            ("not a number", "step b\n# c\n2 6x\n", "line 3, column b: '6x' is not a number, a pointer's position"),
            ("array element", "step tab\n1 1,x!,2\n", "line 2, column tab: '1,x!,2' holds 'x!', which is not a number"),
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
        ("tab", "2.1", "null", False, "0"),  # a pointer at position 0 is no null pointer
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
        # as the page shows them: a char and its code, a double no digits write, where a pointer dangles or stands in a buffer
        ("ch", "1", "'a' 97", True, "'a' 97"),
        ("ch", "1", "'b' 98", False, "'a' 97"),
        ("ch", "3", "10", True, "10"),
        ("far", "3", "inf", True, "inf"),
        ("far", "3", "-inf", False, "inf"),
        ("far", "3", "1e308", False, "inf"),
        ("odd", "3", "nan", True, "nan"),
        ("odd", "3", "inf", False, "nan"),
        ("x", "1", "inf", False, "3.14159"),
        ("old", "3", "tab+1 (dangling)", True, "tab+1"),
        ("old", "3", "tab+1", True, "tab+1"),
        ("old", "3", "tab+2 (dangling)", False, "tab+1"),
        ("wsk", "3", "tab+3 (dangling)", False, "tab+3"),
        ("rest", "3", "v+2", True, "v+2"),
        ("rest", "3", "tab+2", True, "v+2"),
        ("rest", "3", "v+1", False, "v+2"),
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
        # as a course page prints them: a typeset minus, backticks
        ("wsk", "2", "\u22122", True, "-2"),
        ("wsk", "2", "tab\u22122", True, "tab-2"),
        ("tab", "1", "1, \u22123, 2", True, "1,-3,2"),
        ("b", "2", "`6`", True, "6"),
        ("b", "1", "\u2212", True, UNSET),
    ]

    # values of another kind than the cell's: wrong, and why
    WRONG_KINDS = [
        ("b", "2", "2.5", "b is an integer: 2.5 is not a whole number"),
        ("b", "2", "tab+1", "b is an integer, not a pointer"),
        ("b", "2", "null", "b is an integer, not a pointer"),
        ("b", "2", "true", "b is an integer, not a bool"),
        ("b", "2", "1,2", "b is an integer, not an array"),
        ("ch", "1", "97.5", "ch is a char: 97.5 is not a whole number"),
        ("ok", "2", "0.5", "ok is a bool: 0.5 is not true or false"),
        ("x", "1", "true", "x is a floating-point number, not a bool"),
        ("x", "1", "tab[1]", "x is a floating-point number, not a pointer"),
        ("wsk", "2", "1.5", "wsk is a pointer: 1.5 is not a whole number of elements"),
        ("wsk", "2", "'a'", "wsk is a pointer, not a char"),
        ("wsk", "2", "false", "wsk is a pointer, not a bool"),
        ("wsk", "2", "1,2", "wsk is a pointer, not an array"),
        ("tab", "1", "1,2", "tab has 3 elements, and 2 are written"),
        ("tab", "3", "3,1.5,6", "tab[1] is an integer: 1.5 is not a whole number"),
        ("tab[1]", "3", "-9.5", "tab[1] is an integer: -9.5 is not a whole number"),
    ]

    def test_each_kind_of_cell(self):
        for column, step, written, right, shown in self.CASES:
            with self.subTest(column=column, step=step, written=written):
                # pipes, so that a cell may hold blanks
                (mark,) = checked("step | %s\n%s | %s\n" % (column, step, written))
                self.assertEqual((mark.verdict.right, mark.verdict.shown), (right, shown))

    def test_a_value_of_another_kind_is_wrong_with_its_reason(self):
        for column, step, written, why in self.WRONG_KINDS:
            with self.subTest(column=column, written=written):
                (mark,) = checked("step | %s\n%s | %s\n" % (column, step, written))
                self.assertEqual((mark.verdict.right, mark.verdict.why), (False, why))

    def test_the_score(self):
        marks = checked("step | b | wsk | tab[0] | tab\n1 | - | - | 1 | 1,-3,2\n2 | 7 | -2 | 2 | ?\n3 | 6 | 3 | | 3,-9,5\n")
        self.assertEqual(checking.score(marks), (7, 10))
        # tab[0] and tab are array cells alike
        self.assertEqual(checking.score_by_kind(marks), [("pointer", 3, 3), ("arithmetic", 2, 3), ("array", 2, 4)])
        self.assertEqual(checking.by_kind_text(checking.score_by_kind(marks)), "pointer 3 of 3, arithmetic 2 of 3, array 2 of 4")


def little_walk(variables, lines):
    """A walk of main: variables [(name, kind, address, size, value before step 1, more)], and lines [(source,
    {name: value after it})]; what a line does not name keeps its value. Step n runs line 10 + n."""
    now = {name: value for name, _, _, _, value, _ in variables}
    steps = []
    for number, (source, changes) in enumerate(lines, start=1):
        now.update(changes)
        values = [dict(value(name, kind, now[name]), address=address, size=size, **more)
                  for name, kind, address, size, _, more in variables]
        steps.append(dict(record(number, [("main", values)], line=10 + number), text=source))
    return {"source": "x.cpp", "program": "x", "debugger": "gdb", "steps": steps}


def cursor(array, position, base):
    return {"address": "0x%x" % (base + 4 * position), "array": array, "frame": "main", "position": position}


ARITHMETIC = little_walk(
    [("b", "int", "0x2000", 4, None, {}), ("c", "int", "0x2004", 4, None, {}), ("d", "int", "0x2008", 4, None, {}),
     ("q", "int", "0x200c", 4, None, {}), ("r", "int", "0x2010", 4, None, {}), ("u", "int", "0x2014", 4, 0, {}),
     ("big", "int", "0x2018", 4, None, {}), ("ch", "char", "0x201c", 1, 55, {}), ("n", "int", "0x2020", 4, None, {})],
    [("int b = 6;", {"b": 6}),
     ("int c = b + 2;", {"c": 8}),
     ("int d = b ^ c;", {"d": 14}),
     ("d <<= 3; c /= 3; b += 8;", {"d": 112, "c": 2, "b": 14}),
     ("d >>= 2;", {"d": 28}),
     ("int q = -7 / 2; int r = -7 % 3;", {"q": -3, "r": -1}),
     ("u = u - 1;", {"u": 4294967295}),
     ("int big = 2147483647 + b; // wraps", {"big": -2147483635}),
     ("int n = ch + 1;", {"n": 56}),
     ("big = f(big);", {"big": 2147483647}),
     ("big = big + 1; // wraps", {"big": -2147483648})])

POINTERS = little_walk(
    [("tab", "array", "0x1000", 16, [1, 5, 6, 20], {"element": "int", "dims": [4]}),
     ("other", "array", "0x1010", 16, [7, 7, 3, 7], {"element": "int", "dims": [4]}),
     ("p", "pointer", "0x1020", 8, None, {}), ("x", "int", "0x1028", 4, None, {}), ("e", "int", "0x102c", 4, None, {}),
     ("y", "int", "0x1030", 4, None, {}), ("z", "int", "0x1034", 4, None, {})],
    [("int* p = tab + 1;", {"p": cursor("tab", 1, 0x1000)}),
     ("p += 2;", {"p": cursor("tab", 3, 0x1000)}),
     ("int x = *p;", {"x": 20}),
     ("--p; int e = *(p - 1);", {"p": cursor("tab", 2, 0x1000), "e": 5}),
     ("int y = *p++;", {"p": cursor("tab", 3, 0x1000), "y": 6}),
     ("(*p)++;", {"tab": [1, 5, 6, 21]}),
     ("int z = *--p;", {"p": cursor("tab", 2, 0x1000), "z": 6}),
     ("x = *p;", {"x": 6})])


class Hints(unittest.TestCase):
    """Each rule on the case that triggers it, and plain mistakes no rule explains: (walk, step, column, written, line or None)."""

    CASES = [
        # the value before the step, and one from a later step
        (ARITHMETIC, 4, "b", "6", "that is b before this step: line 14 makes it 14"),
        (ARITHMETIC, 2, "c", "-", "c is not yet set before this step: line 12 sets it to 8"),
        (ARITHMETIC, 1, "c", "8", "c becomes 8 only at step 2 (line 12); after step 1 it is not yet set"),
        (ARITHMETIC, 4, "b", "22", None),
        # the operators
        (ARITHMETIC, 3, "d", "1679616", "6 ^ 8 is 14: ^ is exclusive or, bit by bit, not a power"),
        (ARITHMETIC, 3, "d", "15", None),
        (ARITHMETIC, 4, "d", "42", "14 << 3 is 112: << shifts 3 bits left, multiplying by 8, not by 3"),
        (ARITHMETIC, 5, "d", "56", "112 >> 2 is 28: >> shifts 2 bits right, dividing by 4, not by 2"),
        (ARITHMETIC, 4, "c", "2.67", "c is an integer: 8 / 3 is 2, because integer division drops the fraction"),
        (ARITHMETIC, 4, "c", "3", "8 / 3 is 2, because integer division drops the fraction"),
        (ARITHMETIC, 4, "c", "5", None),
        (ARITHMETIC, 4, "c", "2.5", "c is an integer: 2.5 is not a whole number"),  # the kind's reason alone
        (ARITHMETIC, 6, "q", "-4", "-7 / 2 is -3: integer division drops the fraction, rounding toward zero, not down"),
        (ARITHMETIC, 6, "r", "2", "-7 % 3 is -1: the remainder takes the sign of -7, the left operand"),
        (ARITHMETIC, 6, "r", "1", None),
        # a width: unsigned wrap-around, a signed overflow, and a value no line explains
        (ARITHMETIC, 7, "u", "-1", "-1 does not fit in u's 32 bits: it wraps around to 4294967295"),
        (ARITHMETIC, 7, "u", "7", None),
        (ARITHMETIC, 8, "big", "2147483661", "2147483661 does not fit in big's 32 bits: it wraps around to -2147483635"),
        (ARITHMETIC, 10, "big", "-2147483649", "big holds 32 bits: values wrap around modulo 2^32, so -2147483649 is kept as 2147483647"),
        (ARITHMETIC, 10, "big", "2147483646", None),
        (ARITHMETIC, 11, "big", "2147483648", "2147483648 does not fit in big's 32 bits: it wraps around to -2147483648"),
        (ARITHMETIC, 4, "b", str(14 - 2 ** 32), None),  # far from either end of the width
        # a char and its digit
        (ARITHMETIC, 9, "n", "8", "ch holds the character '7', whose code is 55: arithmetic uses the code, not the digit"),
        (ARITHMETIC, 9, "ch", "7", "ch holds the character '7', whose code is 55; the digit 7 is another value"),
        (ARITHMETIC, 9, "ch", "8", None),
        # a pointer's position
        (POINTERS, 2, "p", "12", "a pointer counts elements, not bytes: p is 3 elements from tab[0], 12 bytes at 4 bytes an element"),
        (POINTERS, 2, "p", "tab+12", "a pointer counts elements, not bytes: p is 3 elements from tab[0], 12 bytes at 4 bytes an element"),
        (POINTERS, 2, "p", "9", "a pointer moves by elements, not bytes: 8 bytes are 2 elements of 4 bytes, from position 1 to 3"),
        (POINTERS, 2, "p", "2", "positions count from tab[0]: p moved +2 from position 1, to 3"),
        (POINTERS, 2, "p", "4", "one element off: p points at position 3 (tab[3])"),
        (POINTERS, 2, "p", "20", "p holds a position, tab+3; 20 is the value there, tab[3]"),
        (POINTERS, 2, "p", "other+3", "p points into tab, not other"),
        (POINTERS, 2, "p", "1", "that is p before this step: line 12 makes it tab+3"),
        (POINTERS, 2, "p", "7", None),
        # what it points at
        (POINTERS, 3, "x", "3", "*p is the value p points at, tab[3] = 20, not its position 3"),
        (POINTERS, 3, "x", "0x100c", "*p is the value at the address p holds, tab[3] = 20, not the address"),
        (POINTERS, 3, "x", "7", "p points into tab: *p reads tab[3] = 20, not other[3]"),
        (POINTERS, 3, "x", "tab+3", "x is an integer: *p is the value p points at, tab[3] = 20, not its position 3"),
        (POINTERS, 3, "x", "21", None),
        (POINTERS, 8, "x", "3", "p points into tab: *p reads tab[2] = 6, not other[2]"),
        # a line's statements in order, and increments
        (POINTERS, 4, "e", "6", "--p runs first on this line, so int e = *(p - 1) already sees its change"),
        (POINTERS, 4, "e", "4", None),
        (POINTERS, 5, "tab[2]", "7", "*p++ is *(p++): it moves p and reads where it stood; it does not change the value there"),
        (POINTERS, 5, "p", "2", "*p++ is *(p++): it moves p and reads where it stood; it does not change the value there"),
        (POINTERS, 6, "p", "4", "(*p)++ changes the value p points at; p itself does not move"),
        (POINTERS, 6, "tab[3]", "20", "(*p)++ changes the value p points at; p itself does not move"),
        (POINTERS, 6, "tab", "1,5,6,20", "(*p)++ changes the value p points at; p itself does not move"),
        (POINTERS, 6, "tab[3]", "22", None),
        (POINTERS, 7, "z", "21", "--p changes p first and gives it after the change; p-- would give it before"),
        (POINTERS, 7, "z", "5", None),
    ]

    def test_each_rule_on_its_case_and_silent_on_plain_mistakes(self):
        for walk, step, column, written, line in self.CASES:
            with self.subTest(step=step, column=column, written=written):
                (mark,) = checking.check(answers.parse("step | %s\n%d | %s\n" % (column, step, written)), walk)
                self.assertFalse(mark.verdict.right)
                self.assertEqual(mark.verdict.explained(), line)

    def test_a_right_value_gets_no_line(self):
        for walk, step, column, written in ((ARITHMETIC, 3, "d", "14"), (POINTERS, 2, "p", "3"), (ARITHMETIC, 4, "c", "2")):
            with self.subTest(column=column):
                (mark,) = checking.check(answers.parse("step | %s\n%d | %s\n" % (column, step, written)), walk)
                self.assertEqual((mark.verdict.right, mark.verdict.explained()), (True, None))

    def test_a_line_read_otherwise_than_the_debugger_shows_is_not_used(self):
        # the walk says 7 where the reading of the line gives 6 ^ 8 = 14: no misreading of it is offered
        walk = little_walk([("b", "int", "0x2000", 4, 6, {}), ("c", "int", "0x2004", 4, 8, {}), ("d", "int", "0x2008", 4, None, {})],
                           [("int x = 0;", {}), ("int d = b ^ c;", {"d": 7})])
        facts = hints.Walk(walk).facts(1, "d")
        self.assertNotIn("power", [c.words[0] for c in hints.candidates(facts)])
        self.assertIsNone(hints.hint(facts, "1679616"))

    def test_each_text_is_filled_in_by_its_words(self):
        # the page fills the texts in itself: each rule's words fill each of its places
        for walk, step, column, written, _ in self.CASES:
            for found in hints.candidates(hints.Walk(walk).facts(step - 1, column)):
                places = {int(n) for n in re.findall(r"\{(\d+)\}", hints.TEXTS[found.words[0]])}
                self.assertEqual(places, set(range(len(found.words[1]))), found.words)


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
        self.assertIn("by kind: pointer 2 of 2, arithmetic 4 of 5, array 2 of 2", lines)
        self.assertEqual(total, [8, 9])

    def test_a_pointer_written_as_what_it_points_at(self):
        # p points at x, a variable of no array: &x is right, &y wrong; the quiz reads both from the step's memory
        x, y = value("x", "int", 4), dict(value("y", "int", 5), address="0x1004")
        at_x = {"address": "0x1000", "array": None, "frame": "main", "position": None, "region": "main", "path": "x"}
        steps = [record(1, [("main", [x, y, value("p", "pointer", None)])]),
                 record(2, [("main", [x, y, dict(value("p", "pointer", at_x), address="0x1008", size=8, target_size=4)])])]
        for frame in (r["frames"][0] for r in steps):
            frame["id"] = "main"
        for answer, verdict in (("&x", "  p = &x   right"), ("&y", "  p = &x   wrong: you said &y")):
            with self.subTest(answer):
                said, script = [], ["", "", answer, "", ""]
                quiz.Quiz({"steps": steps}, lambda prompt: script.pop(0), said.append, quiz.parse_steps("2")).run()
                self.assertIn(verdict, said)

    def test_a_wrong_answer_is_told_why_and_scored_by_kind(self):
        said = []
        script = ["", "2.67", "", "", "", "", "", "", ""]  # step 4: everything stays but c, said as 8 / 3
        game = quiz.Quiz({"steps": ARITHMETIC["steps"][:4]}, lambda prompt: script.pop(0), said.append, quiz.parse_steps("4"))
        game.run()
        self.assertIn("  c = 2   wrong: you said 2.67", said)
        self.assertIn("    why: c is an integer: 8 / 3 is 2, because integer division drops the fraction", said)
        # b and d kept at their old values: the step before, and a shift
        self.assertIn("    why: that is b before this step: line 14 makes it 14", said)
        self.assertIn("    why: that is d before this step: line 14 makes it 112", said)
        lines, total = game.summary()
        self.assertIn("by kind: arithmetic 6 of 9", lines)
        self.assertEqual(total, [6, 9])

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


# (a line, the places it reads through a pointer or a subscript, each with the pointer it reads through):
# what the walk judges a line's reads by. A declaration, an assignment's target, an address taken and
# sizeof's operand read nothing; the shipped program's lines are here as they are.
LINE_READS = [
    ("int* wsk = reinterpret_cast<int*>(reinterpret_cast<address>(tab) - 2 * sizeof *tab);", []),
    ("wsk = reinterpret_cast<int*>(reinterpret_cast<address>(wsk) + 4 * sizeof *wsk); int b = *wsk;", [("*wsk", "wsk")]),
    ("--wsk; int e = *(wsk + 2);", [("*(wsk + 2)", "(wsk + 2)")]),
    ("b = *wsk + e;", [("*wsk", "wsk")]),
    ("tab[i] = static_cast<int>(static_cast<unsigned>(tab[i]) * 3U); // wraps", [("tab[i]", "tab + (i)")]),
    ("int tab[6] = {1, -3, 2, 2, 9, 8};", []),
    ("**pp = 7;", [("*pp", "pp")]),
    ("int x = **pp + a * *p;", [("**pp", "*pp"), ("*pp", "pp"), ("*p", "p")]),
    ("int* p = new int[4]; delete[] q;", []),
    ("p->y = 9; x = &tab[2] - &p->x;", []),
    ("int z = items[1].at.x + second->qty;", [("items[1].at.x", "items + (1)"), ("second->qty", "second")]),
    ("int past = * (wsk + 1);", [("*(wsk + 1)", "(wsk + 1)")]),
    ('const char* s = "*p[2]"; // *q', []),
    ("*p += 1; p[0]++; ++q[1]; ++*r; *s++ = 3;", []),
    ("x = *p++; (*q)++;", [("*p", "p"), ("*q", "q")]),
    ("return *py - 28;", [("*py", "py")]),
]


class LineReads(unittest.TestCase):
    def test_each_line(self):
        for line, want in LINE_READS:
            with self.subTest(line):
                self.assertEqual(expressions.reads(line), want)


if __name__ == "__main__":
    sys.exit(unittest.main(verbosity=2))
