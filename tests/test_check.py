"""A learner's answers checked against the real debugger: --check with a table, and --quiz at a terminal."""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

import support

# Tables as learners write them, for the shipped program.
ALL_RIGHT_MARKDOWN = """\
| step | tab | wsk | b | c | d | e |
|------|-----|:---:|--:|---|---|---|
| 1 | 1, -3, 2, 2, 9, 8 | — | — | — | — | — |
| 2 | | tab-2 | | | | |
| 7 | 3,-9,6,2,9,8 | tab[1] | 6 | 8 | 14 | 2 |
"""

BLANKS_AND_QUESTION_MARKS = """\
step  tab[0]  tab[5]  wsk  b  c  d  e
# only what was asked
3     3       ?       -2   -  ?  ?  -
10    ?       8       ?    105 ?  112  ?
"""

# One wrong cell in each kind of column: an array's element, a pointer's
# position, an integer, and a variable not yet set.
ONE_WRONG_OF_EACH_KIND = """\
| step | tab[1] | wsk | b | e |
|---|---|---|---|---|
| 3 | -3 | -2 | - | - |
| 4 | -9 | 3 | 6 | - |
| 6 | -9 | 2 | 6 | 2 |
| 9 | -9 | 1 | 6 | 114 |
"""
WRONG_LINES = [
    "step 3, line 22 (foo(tab, 3);): tab[1]: you wrote -3, the debugger shows -9",
    "step 4, line 24 (wsk = reinterpret_cast<int*>(reinterpret_cast<address>(wsk) + 4 * sizeof *wsk); int b = *wsk;): "
    "wsk: you wrote 3, the debugger shows 2",
    "step 6, line 26 (int d = b ^ c;): e: you wrote 2, the debugger shows \u2014",
    "step 9, line 29 (b += 8; c = d - b;): b: you wrote 6, the debugger shows 14",
]


# The exercise's table as a course page prints it: a capital Step, names in
# backticks, a typeset minus, and every dash for not yet set.
AS_A_COURSE_PAGE_PRINTS_IT = """\
| Step | `tab` | `wsk` | `b` | `c` | `d` | `e` |
|:----:|-------|-------|-----|-----|-----|-----|
| 1 | 1, \u22123, 2, 2, 9, 8 | \u2014 | \u2013 | - | -- | \u2212 |
| 2 | | tab\u22122 | | | | |
| 4 | 3, \u22129, 6, 2, 9, 8 | `2` | `6` | | | |
"""

# A learner's table with a likely mistake in each wrong cell, and the line
# each gets under its own: what the walk's facts say of it.
MISTAKES = """\
| step | tab | wsk | b | c | d | e |
|---|---|---|---|---|---|---|
| 3 | 3,-3,6,2,9,8 | | | | | |
| 4 | | 3 | 2 | | | |
| 6 | | | | | 1679616 | 2 |
| 7 | | 2 | | | | 9 |
| 8 | | | | 2.67 | 42 | 44 |
| 9 | | | 6 | 106 | | |
| 10 | | | 115 | | | 120 |
"""
MISTAKES_EXPLAINED = [
    ("3", "tab", "that is tab[1] before this step: line 22 makes it -9"),
    ("4", "wsk", "one element off: wsk points at position 2 (tab[2])"),
    ("4", "b", "*wsk is the value wsk points at, tab[2] = 6, not its position 2"),
    ("6", "d", "6 ^ 8 is 14: ^ is exclusive or, bit by bit, not a power"),
    ("6", "e", "e becomes 2 only at step 7 (line 27); after step 6 it is not yet set"),
    ("7", "wsk", "that is wsk before this step: line 27 makes it tab+1"),
    ("7", "e", "--wsk runs first on this line, so int e = *(wsk + 2) already sees its change"),
    ("8", "c", "c is an integer: 8 / 3 is 2, because integer division drops the fraction"),
    ("8", "d", "14 << 3 is 112: << shifts 3 bits left, multiplying by 8, not by 3"),
    ("8", "e", "14 << 3 is 112: << shifts 3 bits left, multiplying by 8, not by 3"),
    ("9", "b", "that is b before this step: line 29 makes it 14"),
    ("9", "c", "b += 8 runs first on this line, so c = d - b already sees its change"),
    ("10", "b", "*wsk is the value wsk points at, tab[1] = -9, not its position 1"),
    ("10", "e", None),  # a plain slip: no rule explains it
]

# A learner's own program, for what the shipped one never does: *p++ and
# (*p)++, unsigned wrap-around, the sign of %, a char's digit.
INCREMENTS_AND_WIDTHS = """\
int main()
{
    int tab[4] = {1, 5, 6, 20};
    int* p = tab;
    int y = *p++;
    (*p)++;
    unsigned u = 0;
    u = u - 1;
    int r = -7 % 3;
    char ch = '7';
    int n = ch + 1;
    return y + r + n + static_cast<int>(u & 1U);
}
"""
INCREMENTS_AND_WIDTHS_MISTAKES = [
    ("3", "tab[0]", "2", "*p++ is *(p++): it moves p and reads where it stood; it does not change the value there"),
    ("4", "p", "2", "(*p)++ changes the value p points at; p itself does not move"),
    ("6", "u", "-1", "-1 does not fit in u's 32 bits: it wraps around to 4294967295"),
    ("7", "r", "2", "-7 % 3 is -1: the remainder takes the sign of -7, the left operand"),
    ("9", "n", "8", "ch holds the character '7', whose code is 55: arithmetic uses the code, not the digit"),
    ("10", "u", "7", None),
]

# A learner's program whose lines nest deeper than the reading of a line follows (clang takes 256 brackets).
DEEP_LINES = """\
int main()
{
    int a = %s1%s;
    int b = %s1;
    int c = %s;
    return a + b + c;
}
""" % ("(" * 250, ")" * 250, "- " * 1000, " + ".join(["a"] * 1000))

# With --into: foo's own `tab`, a pointer, hides main's array while foo runs;
# foo's n and i are out of scope in main.
INTO_FOO = """\
| step | tab | n | i | wsk |
|---|---|---|---|---|
| 3.1 | tab | 3 | - | -2 |
| 3.3 | tab[0] | 3 | 0 | tab-2 |
| 4 | 3,-9,6,2,9,8 | - | - | 2 |
"""

# A learner's own program, whose name is of letters beyond ASCII.
NON_ASCII_NAME = """\
int main()
{
    int \u00fcn\u00ef = 4;
    \u00fcn\u00ef += 3;
    return \u00fcn\u00ef - 7;
}
"""


# What a table that cannot be read is told.
NOT_A_COLUMN = "is not a variable's name, an element such as tab[0] or an expression over names"
NOT_A_POINTER = "is not a number, a pointer's position (-2, tab+2)"
# far beyond a refusal's time; a fifo the walk waited on for ever is killed at it
READ_SECONDS = 60


def expected_table():
    with open(support.EXPECTED, encoding="utf-8") as f:
        return f.read()


def answers_file(test, text, encoding="utf-8", mark=b""):
    with tempfile.NamedTemporaryFile("wb", suffix=".md", delete=False) as f:
        f.write(mark + text.encode(encoding))
    test.addCleanup(os.remove, f.name)
    return f.name


def check(test, text, *extra):
    return support.run_walk("--program", support.program(), "--check", answers_file(test, text), *extra)


class Check(unittest.TestCase):
    def test_tables_that_are_right(self):
        cases = [
            ("the project's own expectation", expected_table(), "66 of 66"),
            ("markdown, every form of pointer", ALL_RIGHT_MARKDOWN, "13 of 13"),
            ("blanks and question marks are not asked", BLANKS_AND_QUESTION_MARKS, "7 of 7"),
            ("as a course page prints it", AS_A_COURSE_PAGE_PRINTS_IT, "10 of 10"),
        ]
        for name, text, score in cases:
            with self.subTest(name):
                done = check(self, text)
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertIn("score: %s filled cells right" % score, done.stdout)
                self.assertNotIn("you wrote", done.stdout)

    def test_a_table_saved_with_a_byte_order_mark(self):
        done = support.run_walk("--program", support.program(), "--check",
                                answers_file(self, ALL_RIGHT_MARKDOWN, mark=b"\xef\xbb\xbf"))
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertIn("score: 13 of 13 filled cells right", done.stdout)

    def test_into_a_routine_its_own_names_hide_mains(self):
        done = check(self, INTO_FOO, "--into")
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        self.assertIn("score: 12 of 12 filled cells right", done.stdout)

    @unittest.skipIf(support.runner(), "builds its own program with the host's compiler")
    def test_a_name_of_letters_beyond_ascii(self):
        folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, folder)
        source = os.path.join(folder, "exercise.cpp")
        with open(source, "w", encoding="utf-8") as f:
            f.write(NON_ASCII_NAME)
        for table, status, score in (("step | \u00fcn\u00ef\n1 | 4\n2 | 7\n", 0, "2 of 2"),
                                     ("step | \u00fcn\u00ef\n1 | 4\n2 | 4\n", 1, "1 of 2")):
            with self.subTest(table):
                done = support.run_walk(source, "--check", answers_file(self, table))
                self.assertEqual(done.returncode, status, done.stderr)
                self.assertIn("score: %s filled cells right" % score, done.stdout)

    @unittest.skipIf(support.runner(), "builds its own program with the host's compiler")
    def test_lines_nested_deeper_than_their_reading_are_checked_and_drawn(self):
        folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, folder)
        source = os.path.join(folder, "exercise.cpp")
        with open(source, "w", encoding="utf-8") as f:
            f.write(DEEP_LINES)
        # every value wrong, so that each line is read for the mistake that explains it
        table = answers_file(self, "step | a | b | c\n1 | 2 | ? | ?\n2 | ? | 2 | ?\n3 | ? | ? | 2\n")
        for args, status, said in [(["--check", table], 1, "score: 0 of 3 filled cells right"),
                                   (["--page", os.path.join(folder, "walk.html")], 0, "wrote ")]:
            with self.subTest(args[0]):
                done = support.run_walk(source, *args)
                self.assertEqual(done.returncode, status, done.stderr[-2000:])
                self.assertIn(said, done.stdout)
                self.assertNotIn("Traceback", done.stderr)

    def test_a_wrong_cell_of_each_kind(self):
        done = check(self, ONE_WRONG_OF_EACH_KIND)
        self.assertEqual(done.returncode, 1, done.stderr)
        lines = done.stdout.splitlines()
        self.assertIn("score: 12 of 16 filled cells right", lines)
        self.assertIn("by kind: pointer 3 of 4, arithmetic 6 of 8, array 3 of 4", lines)
        self.assertEqual([line for line in lines if "you wrote" in line], WRONG_LINES)
        # in the table itself, each wrong cell beside what the debugger shows
        rows = {line.split()[0]: line.split() for line in lines if line[:1].isdigit()}
        self.assertEqual(rows["3"], ["3", "!-3", "(-9)", "-2", "-", "-"])
        self.assertEqual(rows["6"], ["6", "-9", "2", "6", "!2", "(\u2014)"])

    def test_json_holds_the_same_verdicts(self):
        done = check(self, ONE_WRONG_OF_EACH_KIND, "--json")
        self.assertEqual(done.returncode, 1, done.stderr)
        report = json.loads(done.stdout)
        self.assertEqual(report["score"], {"right": 12, "filled": 16, "by_kind": {
            "pointer": {"right": 3, "filled": 4}, "arithmetic": {"right": 6, "filled": 8}, "array": {"right": 3, "filled": 4}}})
        self.assertEqual([(w["step"], w["variable"], w["written"], w["shown"]) for w in report["wrong"]],
                         [("3", "tab[1]", "-3", "-9"), ("4", "wsk", "3", "2"), ("6", "e", "2", "\u2014"), ("9", "b", "6", "14")])

    def test_each_mistake_is_told_its_likely_misconception(self):
        done = check(self, MISTAKES)
        self.assertEqual(done.returncode, 1, done.stderr)
        lines = done.stdout.splitlines()
        told = []
        for k, line in enumerate(lines):
            if "you wrote" in line:
                step, variable = line.split(",")[0].split()[1], line.split("): ")[1].split(":")[0]
                why = lines[k + 1][len("  why: "):] if k + 1 < len(lines) and lines[k + 1].startswith("  why: ") else None
                told.append((step, variable, why))
        self.assertEqual(told, MISTAKES_EXPLAINED)
        report = json.loads(check(self, MISTAKES, "--json").stdout)
        self.assertEqual([(w["step"], w["variable"], w["hint"]) for w in report["wrong"]], MISTAKES_EXPLAINED)
        self.assertEqual({w["kind"] for w in report["wrong"]}, {"array", "pointer", "arithmetic"})

    @unittest.skipIf(support.runner(), "builds its own program with the host's compiler")
    def test_increments_and_widths_in_a_learners_program(self):
        folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, folder)
        source = os.path.join(folder, "exercise.cpp")
        with open(source, "w", encoding="utf-8") as f:
            f.write(INCREMENTS_AND_WIDTHS)
        table = "| step | tab[0] | p | u | r | n |\n" + "".join(
            "| %s | %s |\n" % (step, " | ".join(written if c == column else "?" for c in ("tab[0]", "p", "u", "r", "n")))
            for step, column, written, _ in INCREMENTS_AND_WIDTHS_MISTAKES)
        done = support.run_walk(source, "--check", answers_file(self, table), "--json")
        self.assertEqual(done.returncode, 1, done.stderr)
        report = json.loads(done.stdout)
        self.assertEqual([(w["step"], w["variable"], w["written"], w["hint"]) for w in report["wrong"]],
                         INCREMENTS_AND_WIDTHS_MISTAKES)

    def test_each_table_that_cannot_be_checked_is_one_line(self):
        cases = [
            ("not a number", "step b\n4 six\n", "line 2, column b: 'six' is not a whole number"),
            ("a variable the program lacks", "step b f\n4 6 1\n", "names f, which the program does not have (its variables: b, c, d, e, tab, wsk)"),
            ("another program", "step x y\n1 2 3\n", "names none of the program's variables"),
            ("a step past the last", "step b\n12 105\n", "line 2: step 12, but the walk has 11 steps"),
            ("a row of too few cells", "step b c\n4 6\n", "line 2: 2 cells where the header names 3 columns"),
            ("a lone backslash", "step | tab[0]\n4 | '\\'\n", "line 2, column tab[0]: '\\' is a lone backslash"),
            ("a number of 5000 digits", "step | b\n4 | %s\n" % ("9" * 5000), "line 2, column b: a number of 5000 digits"),
            ("a step of 5000 digits", "step | b\n%s | 6\n" % ("9" * 5000), "line 2, column step: a number of 5000 digits"),
            ("only a header", "| step | b |\n|---|---|\n", "asks nothing: it holds a header but no row"),
            # nested past any stack: a column or a cell that no expression reads
            ("a column in 1000 parentheses", "step | %sb%s\n4 | 6\n" % ("(" * 1000, ")" * 1000), NOT_A_COLUMN),
            ("a column after 1000 minuses", "step | %sb\n4 | 6\n" % ("-" * 1000), NOT_A_COLUMN),
            ("a column of 1000 names added", "step | %s\n4 | 6\n" % "+".join(["b"] * 1000), NOT_A_COLUMN),
            ("a pointer in 1000 parentheses", "step | wsk\n4 | %stab%s\n" % ("(" * 1000, ")" * 1000), NOT_A_POINTER),
            ("a pointer after 1000 minuses", "step | wsk\n4 | %s2\n" % ("-" * 1000), NOT_A_POINTER),
            ("a pointer after 1000 stars", "step | wsk\n4 | %swsk\n" % ("*" * 1000), NOT_A_POINTER),
            ("a pointer of 1000 numbers added", "step | wsk\n4 | %s\n" % "+".join(["1"] * 1000), NOT_A_POINTER),
        ]
        for name, text, message in cases:
            with self.subTest(name):
                done = check(self, text)
                self.assertEqual(done.returncode, 2)
                self.assertEqual(done.stdout, "")
                self.assertEqual(len(done.stderr.splitlines()), 1, done.stderr)
                self.assertIn(message, done.stderr)

    def test_an_answers_file_that_cannot_be_read(self):
        # (a folder is a class's files: the class check reads them, and refuses such a fifo in it)
        folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, folder)
        fifo = os.path.join(folder, "answers.md")
        os.mkfifo(fifo)
        writer = os.open(fifo, os.O_RDWR | os.O_NONBLOCK)  # a writer that never ends what it writes
        self.addCleanup(os.close, writer)
        large = answers_file(self, expected_table() + "# a comment line, over and over\n" * (5 << 20 >> 5))
        cases = [
            ("missing", "/nonexistent/answers.md", [], "cannot read your answers in /nonexistent/answers.md"),
            ("not UTF-8", answers_file(self, "step b\n4 \u00e9\n", "latin-1"), [], "is not UTF-8 text"),
            ("a device without end", "/dev/zero", [], "/dev/zero is a device, not a file of answers"),
            ("a fifo without end", fifo, ["--timeout", "3"], "came to no end in time"),
            ("larger than any table", large, [], "larger than the 4 MiB a table of answers may be"),
        ]
        for name, path, extra, message in cases:
            with self.subTest(name):
                done = support.run(support.walk_command("--program", support.program(), "--check", path, *extra),
                                   READ_SECONDS, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
                self.assertEqual((done.returncode, done.stdout), (2, ""), done.stderr)
                self.assertEqual(len(done.stderr.splitlines()), 1, done.stderr)
                self.assertIn(message, done.stderr)


PROMPT = b"after it (Enter"


class Quiz(unittest.TestCase):
    """The quiz at a real pseudo-terminal, answered as a learner types."""

    def play(self, keys, *extra):
        """Types each key once the quiz asks its next question; returns (status, all the terminal showed)."""
        return support.in_terminal(support.walk_command("--program", support.program(), "--quiz", *extra),
                                   keys=keys, prompt=PROMPT)

    def test_right_wrong_skipped_then_ctrl_d(self):
        # step 2: tab stays, wsk at -2, b..e stay unset; step 3: the table tripled, wsk skipped, b wrongly set, Ctrl-D
        keys = [b"\n", b"-2\n", b"\n", b"\n", b"\n", b"\n", b"3,-9,6,2,9,8\n", b"?\n", b"5\n", b"\x04"]
        status, out = self.play(keys, "--steps", "2-3")
        self.assertEqual(status, 1, out)
        self.assertIn("step 2 runs line 21", out)
        self.assertNotIn("step 1 runs", out)
        self.assertIn("  wsk = -2   right", out)
        self.assertIn("  b = \u2014   wrong: you said 5", out)
        self.assertIn("  tab: 2 of 2 right", out)
        self.assertIn("  wsk: 1 of 1 right", out)
        self.assertIn("score: 7 of 8 answers right", out)

    def test_a_wrong_answer_is_told_why(self):
        # step 6 (int d = b ^ c): everything stays, but d said as a power
        keys = [b"\n"] * 4 + [b"1679616\n", b"\n"]
        status, out = self.play(keys, "--steps", "6")
        self.assertEqual(status, 1, out)
        self.assertIn("  d = 14   wrong: you said 1679616", out)
        self.assertIn("    why: 6 ^ 8 is 14: ^ is exclusive or, bit by bit, not a power", out)
        self.assertIn("by kind: pointer 1 of 1, arithmetic 3 of 4, array 1 of 1", out)

    def test_the_answers_given_as_json_for_a_teacher(self):
        # the questions at the terminal, the answers as JSON on standard output: step 4, wsk one off, b right
        keys = [b"\n", b"3\n", b"6\n", b"?\n", b"\n", b"\n"]
        with tempfile.TemporaryFile("w+", encoding="utf-8") as out:
            status, shown = support.in_terminal(support.walk_command("--program", support.program(), "--quiz", "--json",
                                                                     "--steps", "4"), keys=keys, prompt=PROMPT, stdout=out)
            out.seek(0)
            report = json.loads(out.read())
        self.assertEqual(status, 1, shown)
        self.assertIn("score: 4 of 5 answers right", shown)
        self.assertEqual(report["score"]["right"], 4)
        self.assertEqual(report["score"]["filled"], 5)
        self.assertEqual([(c["step"], c["variable"], c["written"], c["right"]) for c in report["cells"]],
                         [("4", "tab", "3,-9,6,2,9,8", True), ("4", "wsk", "3", False), ("4", "b", "6", True),
                          ("4", "d", "\u2014", True), ("4", "e", "\u2014", True)])
        self.assertEqual([(w["variable"], w["hint"]) for w in report["wrong"]],
                         [("wsk", "one element off: wsk points at position 2 (tab[2])")])

    def test_ctrl_c_ends_with_the_score_so_far(self):
        status, out = self.play([b"\n", b"\x03"], "--steps", "4")
        self.assertEqual(status, 130, out)
        self.assertIn("score by variable:", out)
        self.assertNotIn("Traceback", out)

    def test_it_needs_a_terminal(self):
        done = support.run_walk("--program", support.program(), "--quiz")
        self.assertEqual(done.returncode, 2)
        self.assertEqual(len(done.stderr.splitlines()), 1, done.stderr)
        self.assertIn("--quiz asks its questions at a terminal", done.stderr)


if __name__ == "__main__":
    sys.exit(unittest.main(verbosity=2))
