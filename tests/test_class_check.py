"""A class's answers against one real walk: --check a folder, or given again; --csv."""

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


if __name__ == "__main__":
    sys.exit(unittest.main(verbosity=2))
