"""A class's answers against one real walk (--check a folder, or given again; --csv), and worksheets
that come back: --worksheet's table, filled as a learner fills it, checked as it is."""

import csv
import json
import os
import shutil
import sys
import tempfile
import unittest

import support


HERE = os.path.dirname(os.path.abspath(__file__))
# A small class: one all right, three with the usual mistakes (in Markdown, blanks, as a course page
# prints it), and four that are no table for this program: one refused, one for another program, a
# binary file and an empty one. What the class check must say of them is beside the folder.
CLASS = os.path.join(HERE, "class_answers")
EXPECTED = os.path.join(HERE, "class_answers.json")

# A learner's own program with a struct and a heap block.
STRUCT_AND_HEAP = """\
struct Point { int x; int y; };

int main()
{
    Point pt = {1, -3};
    int* heap = new int[3];
    heap[0] = pt.x;
    heap[1] = pt.y * 2;
    Point* p = &pt;
    p->x = heap[1];
    int* cur = heap + 1;
    delete[] heap;
    return pt.x + cur[0] * 0 + 6;
}
"""


def expected():
    with open(EXPECTED, encoding="utf-8") as f:
        return json.load(f)


def folder(test):
    path = tempfile.mkdtemp()
    test.addCleanup(shutil.rmtree, path)
    return path


def check_class(*args):
    return support.run_walk("--program", support.program(), *args)


class ClassCheck(unittest.TestCase):
    def assert_the_class(self, done, names=None):
        want = expected()
        self.assertEqual(done.returncode, want["status"], done.stderr)
        self.assertEqual(done.stderr, "")
        report = json.loads(done.stdout)
        self.assertEqual([report[k] for k in ("checked", "refused", "right", "asked")],
                         [want[k] for k in ("checked", "refused", "right", "asked")])
        names = names or (lambda name: name)
        learners = [[learner["file"], learner["right"], learner["asked"], learner["refused"]] for learner in report["learners"]]
        self.assertEqual([row[:3] for row in learners], [[names(name)] + row[:2] for name, *row in want["learners"]])
        for (name, _, _, refused), (_, _, _, why) in zip(learners, want["learners"]):
            with self.subTest(name):
                if why is None:
                    self.assertIsNone(refused)
                else:
                    self.assertIn(why, refused)
                    self.assertNotIn("\n", refused)
        cells = [[c["step"], c["variable"], c["right"], c["answered"], [[w["written"], w["learners"], w["hint"]] for w in c["wrong"]]]
                 for c in report["cells"]]
        self.assertEqual(cells, want["cells"])
        return report

    def test_a_folder_walks_once_and_checks_every_file(self):
        self.assert_the_class(check_class("--check", CLASS, "--json"))

    def test_the_same_files_given_one_by_one(self):
        paths = [os.path.join(CLASS, name) for name, *_ in expected()["learners"]]
        args = [arg for path in paths for arg in ("--check", path)]
        self.assert_the_class(check_class(*args, "--json"), names=lambda name: os.path.join(CLASS, name))

    def test_the_class_view(self):
        done = check_class("--check", CLASS)
        lines = done.stdout.splitlines()
        want = expected()
        self.assertEqual(done.returncode, want["status"], done.stderr)
        for name, right, asked, refused in want["learners"]:
            (line,) = [line for line in lines if line.split()[:1] == [name]]
            if refused is None:
                self.assertEqual(line.split()[1:], [str(right), "of", str(asked), "right"])
            else:
                self.assertIn("refused: ", line)
                self.assertIn(refused, line)
        self.assertIn("4 checked, 4 refused; cells right in all: %d of %d (%d%%)"
                      % (want["right"], want["asked"], want["right"] * 100 // want["asked"]), lines)
        # the worst cell first, its wrong answers commonest first, each with the misconception
        worst = lines.index("step 4, wsk: 25% right (1 of 4), the debugger shows 2")
        self.assertEqual(lines[worst + 1:worst + 3], [
            "  3 from 2: one element off: wsk points at position 2 (tab[2])",
            "  6 from 1: wsk holds a position, tab+2; 6 is the value there, tab[2]"])
        self.assertIn("step 8, e: 33% right (1 of 3; 1 did not answer), the debugger shows 114", lines)
        self.assertIn("  step 1: tab, wsk, b, c, d, e", lines)

    def test_a_gradebook_of_a_learner_a_row(self):
        class_ = folder(self)
        for name in ("ada.md", "cy.md", "refused.md"):
            shutil.copy(os.path.join(CLASS, name), class_)
        # a name a spreadsheet would run as a formula
        shutil.copy(os.path.join(CLASS, "all-right.md"), os.path.join(class_, "=1+1.md"))
        out = os.path.join(folder(self), "grades.csv")
        done = check_class("--check", class_, "--csv", out)
        self.assertEqual(done.returncode, 2, done.stderr)
        with open(out, "rb") as f:
            data = f.read()
        self.assertTrue(data.startswith(b"\xef\xbb\xbf"), data[:10])
        self.assertIn(b"\r\n", data)
        rows = list(csv.reader(data.decode("utf-8-sig").splitlines()))
        header, rows = rows[0], {row[0]: dict(zip(rows[0], row)) for row in rows[1:]}
        self.assertEqual(header[:3], ["learner", "step 1 tab", "step 1 wsk"])
        self.assertEqual(header[-2:], ["total", "refused"])
        self.assertEqual(sorted(rows), ["'=1+1.md", "ada.md", "cy.md", "refused.md"])
        self.assertEqual(len({len(row) for row in rows.values()} | {len(header)}), 1)
        ada, cy = rows["ada.md"], rows["cy.md"]
        self.assertEqual((ada["step 4 wsk"], ada["step 1 tab"], ada["total"]), ("wrong", "right", "28"))
        self.assertEqual((cy["step 4 wsk"], cy["step 4 b"], cy["step 1 tab"], cy["total"]), ("wrong", "right", "not answered", "7"))
        self.assertEqual(rows["'=1+1.md"]["total"], "48")
        self.assertEqual(rows["refused.md"]["total"], "")
        self.assertIn("'six' is not a whole number", rows["refused.md"]["refused"])
        self.assertEqual({v for k, v in rows["refused.md"].items() if k.startswith("step ")}, {"not answered"})

    def test_what_is_no_file_of_answers_is_one_line_and_the_rest_go_on(self):
        class_ = folder(self)
        shutil.copy(os.path.join(CLASS, "all-right.md"), class_)
        os.mkfifo(os.path.join(class_, "a-fifo"))  # never opened: it would hold the class up
        os.mkdir(os.path.join(class_, "a-folder"))
        os.symlink("/nonexistent", os.path.join(class_, "a-broken-link"))
        done = check_class("--check", class_, "--check", "/nonexistent/bo.md")
        self.assertEqual(done.returncode, 2, done.stderr)
        self.assertNotIn("Traceback", done.stdout + done.stderr)
        lines = done.stdout.splitlines()
        for name, why in ((os.path.join(class_, "a-fifo"), "is a fifo, not a file of answers"),
                          (os.path.join(class_, "a-folder"), "is a folder, not a file of answers"),
                          (os.path.join(class_, "a-broken-link"), "cannot be read"),
                          ("/nonexistent/bo.md", "cannot read your answers in /nonexistent/bo.md")):
            with self.subTest(name):
                (line,) = [line for line in lines if line.split()[:1] == [name]]
                self.assertIn("refused: ", line)
                self.assertIn(why, line)
        self.assertIn([os.path.join(class_, "all-right.md"), "48", "of", "48", "right"], [line.split() for line in lines])

    def test_options_that_cannot_be_met_are_one_line(self):
        link = os.path.join(folder(self), "grades.csv")
        os.symlink("/nonexistent", link)
        cases = [
            ("a gradebook through a link", ["--check", CLASS, "--csv", link], 3, "it is a symbolic link"),
            ("a gradebook without answers", ["--csv", "grades.csv"], 2, "--csv goes with --check"),
            ("a folder of nothing", ["--check", folder(self)], 2, "holds no file of answers"),
            ("a gradebook of no name", ["--check", CLASS, "--csv", ""], 2, "'' names no file"),
        ]
        for name, args, status, message in cases:
            with self.subTest(name):
                done = check_class(*args)
                self.assertEqual(done.returncode, status, done.stdout + done.stderr)
                if status == 3:
                    self.assertEqual(done.stdout, "")
                    self.assertEqual(len(done.stderr.splitlines()), 1, done.stderr)
                self.assertIn(message, done.stdout + done.stderr)
                self.assertNotIn("Traceback", done.stdout + done.stderr)


def cells(line):
    return [c.strip() for c in line.split("|")[1:-1]]


def cells_of(text):
    """{(step, column): cell text} of a worksheet's table, read plainly: one handed out asks nothing yet."""
    rows = [cells(line) for line in text.splitlines() if line.startswith("| ")]
    header = rows[0]
    return {(row[0], column): cell for row in rows[1:] for column, cell in zip(header[1:], row[1:])}


def filled(sheet, key, wrong=()):
    """The worksheet as a learner hands it back: each blank cell filled with the key's value (or, at the
    cells `wrong` names, a wrong one), every other byte of it as it was."""
    header = cells(next(line for line in sheet.splitlines() if line.startswith("| step ")))
    answer = {cells(line)[0]: cells(line) for line in key.splitlines() if line.startswith("| ")}
    out = []
    for line in sheet.splitlines(keepends=True):
        mine = cells(line) if line.startswith("| ") else None
        if mine and mine[0].isdigit():
            parts = line.split("|")
            for k, text in enumerate(mine):
                place = (mine[0], header[k])
                if not text:
                    parts[k + 1] = " %s " % wrong.get(place, answer[mine[0]][k])
            line = "|".join(parts)
        out.append(line)
    return "".join(out)


class Worksheet(unittest.TestCase):
    def make(self, *args):
        path = os.path.join(folder(self), "ws.md")
        done = support.run_walk(*args, "--worksheet", path)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        with open(path, encoding="utf-8") as f:
            sheet = f.read()
        with open(os.path.join(os.path.dirname(path), "ws-key.md"), encoding="utf-8") as f:
            key = f.read()
        return path, sheet, key, done.stdout

    def round_trip(self, program, wrong, *options):
        path, sheet, key, said = self.make(*program, *options)
        blank = [place for place, text in cells_of(sheet).items() if not text]
        self.assertIn("(%d cells to fill)" % len(blank), said)
        # the key is all right, and scores the blank cells and nothing else
        with open(path, "w", encoding="utf-8") as f:
            f.write(key)
        report = json.loads(support.run_walk(*program, "--check", path, "--json").stdout)
        self.assertEqual([(c["step"], c["variable"]) for c in report["cells"]], blank)
        self.assertEqual(report["score"]["right"], len(blank))
        # a learner's, with a mistake or two: as they hand it back, read as it is
        with open(path, "w", encoding="utf-8") as f:
            f.write(filled(sheet, key, wrong))
        done = support.run_walk(*program, "--check", path, "--json")
        self.assertEqual(done.returncode, 1, done.stderr)
        report = json.loads(done.stdout)
        self.assertEqual([(c["step"], c["variable"]) for c in report["cells"]], blank)
        self.assertEqual([(w["step"], w["variable"], w["written"]) for w in report["wrong"]],
                         [(step, column, text) for (step, column), text in wrong.items()])
        return sheet, key

    def test_the_shipped_programs_round_trip(self):
        sheet, key = self.round_trip(["--program", support.program()], {("4", "wsk"): "3", ("6", "b"): "7"},
                                     "--steps", "4-8", "--columns", "b,c,wsk")
        sheet_cells, key_cells = cells_of(sheet), cells_of(key)
        # the step before the first asked, given whole; the columns not asked, given at every step
        self.assertEqual(sorted({step for step, _ in sheet_cells}, key=int), ["3", "4", "5", "6", "7", "8"])
        self.assertEqual(sheet_cells[("3", "wsk")], "*-2*")
        self.assertEqual(sheet_cells[("5", "tab")], "*3, -9, 6, 2, 9, 8*")
        self.assertEqual((sheet_cells[("4", "b")], key_cells[("4", "b")]), ("", "6"))
        self.assertEqual((key_cells[("4", "c")], key_cells[("7", "wsk")]), ("\u2014", "1"))
        self.assertIn("#### step 6 runs line 26: `int d = b ^ c;`", sheet)

    def test_every_cell_of_the_whole_walk(self):
        _, sheet, _, said = self.make("--program", support.program())
        self.assertIn("(66 cells to fill)", said)
        self.assertEqual(set(cells_of(sheet).values()), {""})

    @unittest.skipIf(support.runner(), "builds its own program with the host's compiler")
    def test_a_learners_program_with_a_struct_and_a_heap_block(self):
        source = os.path.join(folder(self), "exercise.cpp")
        with open(source, "w", encoding="utf-8") as f:
            f.write(STRUCT_AND_HEAP)
        _, key = self.round_trip([source], {("6", "pt"): "{1, -3}", ("7", "cur"): "#1"})
        key_cells = cells_of(key)
        self.assertEqual([key_cells[(step, "pt")] for step in ("1", "6")], ["{1, -3}", "{-6, -3}"])
        # a pointer into a block as the table writes it: #1[1], which --check and the page read back
        self.assertEqual([key_cells[("7", c)] for c in ("heap", "p", "cur")], ["#1[0]", "&pt", "#1[1]"])
        # an element of the block and a member, asked by expression
        self.round_trip([source], {("4", "heap[1]"): "-3"}, "--steps", "3-5", "--columns", "heap[1],pt.y")

    def test_options_that_cannot_be_met_are_one_line(self):
        linked = folder(self)
        os.symlink("/nonexistent", os.path.join(linked, "ws-key.md"))
        cases = [
            # once the walk shows what it cannot be made of
            ("a column the program lacks", ["--columns", "b,f"], 2, "--columns names f, which the program does not have"),
            ("steps past the walk", ["--steps", "40-"], 2, "--steps names none of the walk's 11 steps"),
            # before the walk
            ("a key through a link", [], 3, "it is a symbolic link"),
            ("an empty column", ["--columns", "b,,c"], 2, "leaves a column empty"),
            ("no column at all", ["--columns", ""], 2, "leaves a column empty"),
            ("with a check", ["--check", EXPECTED], 2, "--worksheet goes alone"),
            ("columns alone", None, 2, "--columns goes with --worksheet"),
            ("a worksheet of no name", ["--worksheet", ""], 2, "'' names no file"),
        ]
        for name, args, status, message in cases:
            with self.subTest(name):
                here = linked if name == "a key through a link" else folder(self)
                sheet = os.path.join(here, "ws.md")
                done = support.run_walk("--program", support.program(), *(["--worksheet", sheet] + args if args is not None
                                                                           else ["--columns", "b"]))
                self.assertEqual(done.returncode, status, done.stdout + done.stderr)
                self.assertIn(message, done.stderr.splitlines()[-1])
                self.assertNotIn("Traceback", done.stderr)
                self.assertFalse(os.path.exists(sheet))
                if "usage:" not in done.stderr:
                    self.assertEqual(len(done.stderr.splitlines()), 1, done.stderr)


if __name__ == "__main__":
    sys.exit(unittest.main(verbosity=2))
