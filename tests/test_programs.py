"""Programs a learner makes of main.cpp, walked by the real debugger: what each walk shows.

The expectations are data, in programs/expected.json; PROGRAMS names the folder
the build put the programs in, COMPILER the compiler that built them.
"""

import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ET

import support
from drawings import crosses, edges, on_edge

from walk.judge import answers
from walk.judge import checking
from walk.model import core
from walk.model import expressions
from walk.views import page
from walk.views import pictures
from walk.system import process
from walk.model import records

EXPECTED = os.path.join(support.HERE, "programs", "expected.json")
# the Windows build: its own cases, walked under wine
WINDOWS = bool(os.environ.get("PROGRAM_RUNNER"))


def platform_keys():
    compiler = os.environ.get("COMPILER", "GNU")
    return [compiler, "%s %s" % (compiler, os.environ.get("EXPECT_POINTER_BYTES", "8"))]


def cases():
    """(name, case) of each program's walk; only the one PROGRAM_CASE names, when it names one
    (the build runs each as a test of its own)."""
    with open(EXPECTED, encoding="utf-8") as f:
        table = json.load(f)
    only = os.environ.get("PROGRAM_CASE")
    if only and only not in table:
        raise KeyError("PROGRAM_CASE=%s: no such program in %s" % (only, EXPECTED))
    for name, case in table.items():
        if name.startswith("#") or only and name != only:
            continue
        if bool(case.get("windows")) != WINDOWS:
            continue
        case = dict(case)
        for key in platform_keys():
            case.update(case.get("on", {}).get(key, {}))
        yield name, case


def program(name):
    return os.path.join(os.environ["PROGRAMS"], "program_" + name + (".exe" if WINDOWS else ""))


def without_garbage(text):
    """A mark's text with what an unset variable held left out: that is whatever its storage held,
    which no test may assert."""
    return re.sub(r"\(it held [^)]*\)", "(it held ...)", text)


def matches(have, want):
    """Whether a record's value shows what the expectation names; a pointer by the fields given, in a
    struct's members or an array's elements too."""
    if isinstance(want, dict):
        return isinstance(have, dict) and all(matches(have.get(k), v) for k, v in want.items())
    if isinstance(want, list):
        return isinstance(have, list) and len(have) == len(want) and all(matches(h, w) for h, w in zip(have, want))
    return have == want


class Walks(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.walks = {}
        cache = tempfile.mkdtemp(prefix="programs ")
        cls.addClassCleanup(shutil.rmtree, cache, True)
        for name, case in cases():
            args = support.case_arguments(case, WINDOWS)
            # the table as a terminal of that width shows it
            env = {**os.environ, "COLUMNS": str(case.get("columns", 200)), "XDG_CACHE_HOME": cache}
            cls.walks[name] = (case, support.run_walk("--json", *args, env=env), support.run_walk(*args, env=env))

    def each(self):
        """(name, case, walk as JSON, table) of each walk that ended as its case says."""
        for name, (case, as_json, as_table) in self.walks.items():
            for done in (as_json, as_table):
                if "Traceback" in done.stderr or done.returncode != case["status"]:
                    self.fail("%s: status %s, not %s: %s" % (name, done.returncode, case["status"], done.stderr.strip()))
            yield name, case, json.loads(as_json.stdout), as_table.stdout

    def test_steps_of_main(self):
        for name, case, walk, _ in self.each():
            with self.subTest(name):
                main = [r for r in walk["steps"] if r["sub"] is None]
                self.assertEqual([r["line"] for r in main], case["lines"])
                self.assertEqual([r["step"] for r in main], list(range(1, len(main) + 1)))

    def test_values(self):
        for name, case, walk, _ in self.each():
            # main's values, and the globals and the heap's blocks by their names (#1)
            main = {r["step"]: {**{name: v["value"] for name, v in records.values(r).items()}, **support.fields(r)}
                    for r in walk["steps"] if r["sub"] is None}
            for number, values in case.get("steps", []):
                for variable, want in values.items():
                    with self.subTest(name, step=number, variable=variable):
                        self.assertTrue(matches(main[number].get(variable, "absent"), want),
                                        "%r, not %r" % (main[number].get(variable, "absent"), want))

    def test_what_large_arrays_keep(self):
        """Of an array too large to record whole, what a step's record keeps: the elements it names, read by
        their positions, and those it leaves out; the places it marks changed, how many the step changed in
        all, and how many elements it leaves out."""
        for name, case, walk, _ in self.each():
            main = {r["step"]: records.values(r) for r in walk["steps"] if r["sub"] is None}
            for number, arrays in case.get("large", []):
                for variable, want in arrays.items():
                    with self.subTest(name, step=number, variable=variable):
                        value = main[number][variable]
                        self.assertTrue(records.is_kept(value), "recorded whole")
                        got = {"elements": {k: records.element_at(value, int(k)) for k in want.get("elements", {})},
                               "not_kept": [k for k in want.get("not_kept", []) if records.element_at(value, k) is records.LEFT_OUT],
                               "changed": value["changed"], "changes": value["changes"], "left_out": value["left_out"]["elements"]}
                        self.assertEqual({k: got[k] for k in want}, want)

    def test_values_inside_routines(self):
        for name, case, walk, _ in self.each():
            inside = [r for r in walk["steps"] if r["sub"] is not None]
            for label, values in case.get("inside", []):
                step, sub = label.split(".")
                chosen = [r for r in inside if r["step"] == int(step) and (sub == "*" or r["sub"] == int(sub))]
                self.assertTrue(chosen, "%s: no step %s" % (name, label))
                for record in chosen:
                    now = support.fields(record)
                    for variable, want in values.items():
                        with self.subTest(name, step="%d.%d" % (record["step"], record["sub"]), variable=variable):
                            self.assertTrue(matches(now.get(variable, "absent"), want),
                                            "%r, not %r" % (now.get(variable, "absent"), want))

    def test_what_a_routines_next_line_reaches(self):
        for name, case, walk, _ in self.each():
            if "reaches" in case:
                with self.subTest(name):
                    named = [{"expression": text, "path": place.path, "value": place.value}
                             for r in walk["steps"] for text, place in expressions.reaches(r, walk["lines"])]
                    self.assertEqual(named, case["reaches"])

    def test_what_routines_returned(self):
        for name, case, walk, _ in self.each():
            if "returns" in case:
                with self.subTest(name):
                    said = [[records.label(r), re.sub(r"0x[0-9a-f]+", "0x...", text)] for r in walk["steps"] for text in records.returns(r)]
                    self.assertEqual(said, case["returns"])

    def test_routines_stepped(self):
        for name, case, walk, _ in self.each():
            if "routines" not in case:
                continue
            seen = {}
            for r in walk["steps"]:
                if r["sub"] is not None:
                    seen.setdefault(r["function"], []).append(r["line"])
            with self.subTest(name):
                self.assertEqual(seen, case["routines"], "the run time's own routines are never stepped")

    def test_what_each_step_wrote_and_read(self):
        for name, case, walk, _ in self.each():
            if "console" not in case:
                continue
            for record in walk["steps"]:
                label = records.label(record)
                with self.subTest(name, step=label):
                    want = case["console"].get(label)
                    if want is None:
                        self.assertIsNone(record["console"], "the step neither wrote nor read")
                        continue
                    got = dict(record["console"] or {})
                    want = {"output": "", "input": "", "end_of_input": False, "cut": 0, **want}
                    starts = want.pop("output_starts", None)
                    if starts is not None:
                        self.assertTrue(got.pop("output", "").startswith(starts), "output not as it began")
                        del want["output"]
                    self.assertEqual(got, want)
            for key, want in case.get("console_walk", {}).items():
                with self.subTest(name, console=key):
                    self.assertEqual(walk["console"].get(key), want)

    def test_marks_and_ending(self):
        for name, case, walk, table in self.each():
            with self.subTest(name):
                marks = [[r["step"], without_garbage(f["text"])] for r in walk["steps"] for f in r["faults"]]
                self.assertEqual(marks, case.get("faults", []))
                for key, want in case.get("end", {}).items():
                    self.assertEqual(walk["end"].get(key), want, key)
                if "exit_status" in case:
                    self.assertEqual(walk["exit_status"], case["exit_status"], "exit_status")
                for text in case.get("shows", []):
                    self.assertIn(text, table)


# programs/odd_bytes.cpp as the walk must show it: each line as the compiler counts them, a byte that
# is no UTF-8 and a control character each as the replacement character, a form feed as a space.
ODD_BYTES_LINES = [
    "// A source of odd bytes: caf\ufffd in Latin-1; a form feed ends no line (below); a NUL and an escape.",
    " ",
    "int main()",
    "{",
    "    char e = '\ufffd'; // a NUL \ufffd and bytes that are no UTF-8: \ufffd\ufffd",
    "    int b = e + 1;",
    "    return b - 28;",
    "}",
]


class SourceText(unittest.TestCase):
    """The source is read once, as bytes: the table, the page and the pictures show the lines the walk read."""

    @classmethod
    def setUpClass(cls):
        cls.walk = support.walk_json(program("odd_bytes"))
        done = support.run_walk("--program", program("odd_bytes"), env={**os.environ, "COLUMNS": "200"})
        assert done.returncode == 0, done.stderr
        cls.table = done.stdout

    def test_the_walk_holds_the_lines_it_read(self):
        self.assertEqual(self.walk["lines"], ODD_BYTES_LINES)
        for record in self.walk["steps"]:
            self.assertEqual(record["text"], ODD_BYTES_LINES[record["line"] - 1].strip(), record["step"])

    def test_no_control_character_reaches_the_table_or_a_picture(self):
        self.assertEqual([c for c in self.table if c < " " and c != "\n"], [])
        for name, svg in pictures.pictures(self.walk).items():
            with self.subTest(name):
                ET.fromstring(svg)  # a control character would make it no XML at all

    def test_the_page_shows_the_walks_lines_not_the_file_as_it_is_now(self):
        folder = tempfile.mkdtemp(prefix="walk source ")
        self.addCleanup(shutil.rmtree, folder)
        elsewhere = os.path.join(folder, "odd_bytes.cpp")
        with open(elsewhere, "w", encoding="utf-8") as f:
            f.write("// changed since the walk\n")
        self.assertEqual(page.walk_data(dict(self.walk, source=elsewhere))["lines"], ODD_BYTES_LINES)


def ignoring_and_blocking():
    """What a program's parent may leave it (preexec_fn): signals ignored, as a shell leaves a command it
    runs in the background or under nohup, and signals blocked."""
    for number in (signal.SIGHUP, signal.SIGINT, signal.SIGWINCH):
        signal.signal(number, signal.SIG_IGN)
    signal.pthread_sigmask(signal.SIG_BLOCK, [signal.SIGUSR1, signal.SIGTERM])


class StartingSignals(unittest.TestCase):
    """The program starts with the signals ignored and blocked that it has run on its own from the same
    parent, whichever debugger walks it (programs/signal_state.cpp writes them from /proc)."""

    def test_as_when_run_on_its_own(self):
        for name, started in (("from this test", None), ("from a parent that ignores and blocks some", ignoring_and_blocking)):
            with self.subTest(name):
                alone = support.run([program("signal_state")], 60, stdout=subprocess.PIPE, text=True, preexec_fn=started)
                walked = support.run(support.walk_command("--json", "--program", program("signal_state")), support.WALK_SECONDS,
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, preexec_fn=started)
                self.assertEqual(walked.returncode, 0, walked.stderr)
                walk = json.loads(walked.stdout)
                wrote = "".join((r["console"] or {}).get("output", "") for r in walk["steps"])
                self.assertEqual(wrote.replace("\r\n", "\n"), alone.stdout)
                self.assertEqual(len(alone.stdout.splitlines()), 2, alone.stdout)


# What each step of programs/body.cpp changed: the loop's line changes i, never sq, which the body sets.
BODY_CHANGES = {1: {"total"}, 2: {"i"}, 3: {"sq"}, 4: set(), 5: {"i"}, 6: {"sq"}, 7: {"total"},
                8: {"i"}, 9: {"sq"}, 10: {"total"}, 11: set(), 12: set()}


class Marks(unittest.TestCase):
    """What a step changed is marked from what the storage held at the step before, in scope or not,
    and the table, the page and the pictures mark the same."""

    def test_a_loops_line_does_not_change_its_bodys_variable(self):
        walk = support.walk_json(program("body"))
        data = page.walk_data(walk)
        drawings = pictures.pictures(walk)
        previous = None
        for index, record in enumerate(walk["steps"]):
            with self.subTest(step=record["step"]):
                marked = {key[2] for key in records.changes(record, previous)}
                self.assertEqual(marked, BODY_CHANGES[record["step"]])
                # the page draws the marks of its data: where they differ from what changed, its own
                step = data["steps"][index]
                drawn = dict(step["m"]) if "m" in step else page.implied(step["c"], data["vars"])
                self.assertEqual({data["vars"][v]["name"] for v in drawn}, marked)
                # the variables' boxes, not the legend's sample of a changed one
                boxes = [b for b in ET.fromstring(drawings["step-%02d.svg" % record["step"]]).iter("{http://www.w3.org/2000/svg}rect")
                         if b.get("data-ref")]
                self.assertEqual({b.get("data-ref").split(":")[1] for b in boxes if "changed" in (b.get("class") or "").split()}, marked)
            previous = record


class DeepStacks(unittest.TestCase):
    """A deep stack is read and shown by its frames at either end, and how many lie between."""

    def test_a_recursion_without_end_shows_its_signal_and_the_ends_of_its_stack(self):
        done = support.run_walk("--json", "--program", program("endless"))
        self.assertEqual(done.returncode, process.PROGRAM_FAULTED, done.stderr)
        walk = json.loads(done.stdout)
        last = walk["steps"][-1]
        self.assertEqual(last["stop"]["signal"], "SIGSEGV")
        edge = core.EDGE_FRAMES
        self.assertEqual([f["function"] for f in last["frames"]], ["main"] + ["down"] * (2 * edge - 1))
        hidden = last["left_out"]["frames"]
        self.assertEqual(last["left_out"]["at"], edge)
        n = [next(v["value"] for v in f["values"] if v["name"] == "n") for f in last["frames"][1:]]
        # main's end: the first calls; the innermost end: the calls after those left out, one call each
        # (the innermost ran out of stack before it could store its n)
        self.assertEqual(n[:edge - 1], list(range(edge - 1)))
        self.assertEqual(n[edge - 1:-1], list(range(hidden + edge - 1, hidden + 2 * edge - 2)))
        self.assertGreater(hidden, 1000, "no deep stack: the stack ran out early")
        self.assertEqual(page.walk_data(walk)["steps"][-1]["lo"], last["left_out"])
        picture = pictures.pictures(walk)["step-%02d.svg" % len(walk["steps"])]
        self.assertTrue("%d frames left out" % hidden in picture, "the picture does not say how many frames it left out")

    def test_a_deep_recursion_stepped_into_keeps_what_each_call_has_set(self):
        steps = support.walk_json(program("deep"), "--into")["steps"]
        inside = [r for r in steps if r["sub"] is not None]
        self.assertTrue(any(r["left_out"] for r in inside), "the stack never grew deeper than the walk shows")
        for record in inside:
            with self.subTest(step="%d.%d" % (record["step"], record["sub"])):
                frames = record["frames"]
                self.assertLessEqual(len(frames), 2 * core.EDGE_FRAMES)
                depth = len(frames) + (record["left_out"]["frames"] if record["left_out"] else 0)
                calls = [{v["name"]: v["value"] for v in f["values"]} | {"line": f["line"]} for f in frames[1:]]
                # depth(20) calls itself down to depth(0): the innermost call's n tells how deep the stack is
                self.assertEqual(calls[-1]["n"], 20 - (depth - 2))
                for call in calls:
                    # below is set once line 4 has run, though its call was out of sight meanwhile
                    self.assertEqual(call["below"] is not None, call["line"] > 4, call)


class LongArray(unittest.TestCase):
    """An array of 100,000 elements: each step's record keeps its ends, what the step changed and where a
    pointer stands, and says how many elements it leaves out; the table a line a step of its ends, what the
    step changed and how many it leaves out."""

    def test_the_records_keep_a_few_elements_and_the_table_its_ends(self):
        walk = support.walk_json(program("long_array"))
        done = support.run_walk("--program", program("long_array"), env={**os.environ, "COLUMNS": "200"})
        self.assertEqual(done.returncode, 0, done.stderr)
        big = next(v for v in records.main_values(walk["steps"][-1]) if v["name"] == "big")
        self.assertEqual(big["kept"], [0, 1, 2, 40000, 99997, 99998, 99999])
        self.assertEqual(big["value"], [1, 2, 3, 4, 0, 0, 9])
        self.assertEqual(big["left_out"]["elements"], 100000 - 7)
        longest = max(done.stdout.splitlines(), key=len)
        self.assertLess(len(longest), 300, longest[:300])


class OutputColumn(unittest.TestCase):
    """--check's output column: the text a step wrote, its lines joined by \\n; — for nothing."""

    # (what the learner wrote at each step of programs/prints.cpp, whether it is right)
    CASES = [
        ("1", "hello", True),
        ("1", "`hello`", True),
        ("2", "from cout", True),
        ("2", "hello", False),
        ("3", "\u2014", True),  # printf without a newline: at a terminal it waits for one
        ("3", "no newline yet", False),
        ("5", "no newline yet ... now", True),
        ("6", "to cerr", True),
        ("7", "pass 0\\npass 1\\npass 2", True),
        ("7", "pass 0", False),
        ("9", "bye", False),  # written when the program ends, after the last step
        ("10", "-", True),
    ]
    # programs/marked_output.cpp: a pipe escaped as Markdown escapes it; a - or ? in quotes is that text
    MARKED = [
        ("1", "a\\|b", True),
        ("1", "`a\\|b`", True),
        ("1", "a", False),
        ("2", "`-`", True),
        ("2", '"-"', True),
        ("2", "-", False),  # - alone: nothing written
        ("3", "`?`", True),
        ("3", "`-`", False),
        ("4", "-", True),
        ("4", "`-`", False),
    ]

    def test_each_cell_against_what_the_step_wrote(self):
        self.check_cells("prints", self.CASES)

    def test_a_pipe_and_a_lone_dash_as_published_tables_write_them(self):
        self.check_cells("marked_output", self.MARKED)

    def check_cells(self, name, cases):
        folder = tempfile.mkdtemp(prefix="output column ")
        self.addCleanup(shutil.rmtree, folder)
        tables = []  # a step has one row a table
        for step, text, right in cases:
            table = next((t for t in tables if step not in t), None)
            if table is None:
                tables.append(table := {})
            table[step] = (text, right)
        for k, table in enumerate(tables):
            path = os.path.join(folder, "answers-%d.md" % k)
            with open(path, "w", encoding="utf-8") as f:
                f.write("| step | output |\n|---|---|\n")
                f.writelines("| %s | %s |\n" % (step, text) for step, (text, _) in table.items())
            done = support.run_walk("--program", program(name), "--check", path, "--json")
            self.assertNotIn("Traceback", done.stderr)
            report = json.loads(done.stdout)
            verdicts = {c["step"]: (c["written"], c["right"], c["kind"]) for c in report["cells"]}
            for step, (text, right) in table.items():
                with self.subTest(step=step, written=text):
                    # the cell holds the pipe Markdown escapes
                    self.assertEqual(verdicts[step], (text.replace("\\|", "|"), right, "output"))
            wrong = not all(right for _, right in table.values())
            self.assertEqual(done.returncode, process.ANSWERS_WRONG if wrong else 0, done.stderr)


# (program, step, column, what a learner writes, whether it is right): --check's notation over the
# program's names, every cell read from the step's recorded memory.
NOTATION = [
    ("structs", 1, "pt", "{1, -3}", True),
    ("structs", 1, "pt", "{1, 3}", False),
    ("structs", 1, "pt.y", "-3", True),
    ("structs", 2, "p", "&pt", True),
    ("structs", 2, "p", "&pt.y", False),
    ("structs", 3, "py", "&pt.y", True),
    ("structs", 3, "*py", "-3", True),
    ("structs", 3, "p->x", "1", True),
    ("structs", 4, "items[1].at.y", "1", True),
    ("structs", 5, "second", "items+1", True),
    ("structs", 5, "second", "&items[1]", True),
    ("structs", 5, "second->qty", "4", True),
    ("structs", 8, "pp", "&wsk", True),
    ("structs", 8, "**pp", "1", True),
    ("structs", 9, "**pp", "7", True),
    ("structs", 11, "r", "6", True),
    ("structs", 11, "x", "\u2014", True),
    ("structs", 12, "x", "6", True),
    ("heap", 4, "cur", "tab+1", True),
    ("heap", 4, "cur", "tab+2", False),
    ("heap", 4, "cur", "tab + *cur - 5", True),  # a pointer and a variable's number add
    ("heap", 4, "cur", "*cur - 5 + tab", True),
    ("heap", 4, "*cur", "6", True),
    ("heap", 4, "tab[0]", "5", True),
    ("heap", 4, "#1", "5, 6, -, -", True),
    ("heap", 4, "#1", "5, 6, 0, 0", False),
    ("heap", 4, "tab[2]", "-", True),
    ("text", 4, "name", '"ala"', True),
    ("text", 4, "word", '"kot"', True),
    ("text", 4, "word", '"kit"', False),
    ("text", 4, "*letter", "'o'", True),
    ("text", 6, "v", "1, 2, 3", True),
    ("text", 6, "v[1]", "2", True),
    ("text", 6, "first", "&v[0]", True),
    ("text", 8, "a", "7, 8, 9", True),
    ("unset", 1, "tab", "1, -, -", True),
    ("unset", 2, "x", "4", True),
    ("unset", 3, "wsk", "tab", True),
    # through pointers that live in memory: a node's next, a row of int**, a unique_ptr, a struct's member
    ("list_insert", 2, "head->val", "30", True),
    ("list_insert", 2, "head", "#1", True),
    ("list_insert", 3, "head", "#1", False),
    ("list_insert", 5, "head->next->val", "20", True),
    ("list_insert", 5, "head->next->next->val", "30", True),
    ("list_insert", 5, "(*cur).val", "10", True),
    ("list_insert", 6, "cur", "head->next", True),
    ("list_insert", 6, "cur", "#3", True),
    ("list_insert", 6, "#3.val", "20", True),
    ("list_insert", 8, "gone", "&#1", True),
    ("list_insert", 10, "gone->val", "\u2014", True),  # a freed node holds no value of the program's
    ("list_insert", 10, "gone->val", "30", False),
    ("tree", 8, "root->left->right->key", "6", True),
    ("rows", 9, "m[1][2]", "7", True),
    ("rows", 10, "*m[0]", "4", True),
    ("rows", 11, "q", "&m[1][2]", True),
    ("rows", 11, "q", "#3[2]", True),
    ("rows", 11, "q", "#2[2]", False),
    ("grid", 2, "q", "&m[1][2]", True),
    ("grid", 2, "q", "m[1][2]", True),
    ("grid", 6, "row", "&m[1]", True),
    ("unique_array", 3, "arr[3]", "14", True),
    ("unique_array", 3, "*arr", "0", True),
    ("unique_list", 4, "head->next->val", "2", True),
    ("bag", 4, "p->arr[2]", "6", True),
    ("names", 1, "names[0]", '"Bartek"', True),
    ("names", 4, "names[2]", "s", True),
    ("names", 3, "s", '"kot"', True),
    ("names", 3, "s", '"Ola"', False),
    ("names", 5, "t", '"rtek"', True),
    ("statics", 2, "made", "2", True),
    ("points", 3, "first", "&pts[0]", True),
    ("points", 6, "first->y", "2", True),
    ("pool", 6, "p->next->next->next->val", "4", True),
    # an array too large to record whole, by the elements its record keeps
    ("large", 2, "#1[0]", "1", True),
    ("large", 2, "#1[1]", "-", True),
    ("large", 3, "counts[2500000]", "7", True),
    ("large", 3, "counts[2500000]", "0", False),
    ("large", 5, "*p", "5", True),
    ("large", 5, "block[1500000]", "5", True),
    ("large", 7, "local[66]", "76", True),
    ("large", 7, "local[3]", "4", False),
]
# (program, step, column) of cells an array's record leaves out: the walk cannot judge them, and says why
LEFT_OUT = [
    ("large", 3, "counts[5]", "does not keep counts[5]: an array of over 4096 elements is recorded by"),
    ("large", 7, "local[67]", "does not keep local[67]"),
    ("large", 3, "counts", "does not keep counts whole"),
    ("large", 5, "p[1]", "does not keep p[1]"),
]


class Notation(unittest.TestCase):
    """--check reads a column as an expression over the program's names, and a pointer as where it points."""

    def test_each_cell(self):
        walks = {name: support.walk_json(program(name)) for name in sorted({case[0] for case in NOTATION})}
        for name, step, column, written, right in NOTATION:
            with self.subTest(program=name, step=step, column=column, written=written):
                table = answers.parse("step | %s\n%d | %s\n" % (column, step, written), "answers")
                (mark,) = checking.check(table, walks[name], "answers")
                self.assertEqual(mark.verdict.right, right, mark.verdict.shown)

    def test_a_cell_the_record_left_out(self):
        walks = {name: support.walk_json(program(name)) for name in sorted({case[0] for case in LEFT_OUT})}
        for name, step, column, said in LEFT_OUT:
            with self.subTest(program=name, step=step, column=column):
                table = answers.parse("step | %s\n%d | 0\n" % (column, step), "answers")
                with self.assertRaises(answers.TableError) as refused:
                    checking.check(table, walks[name], "answers")
                self.assertIn(said, str(refused.exception))
                self.assertEqual(len(str(refused.exception).splitlines()), 1)


    def test_what_names_nothing_at_a_step_says_why(self):
        """A cell whose column names nothing at its step (an empty vector's element, a null pointer's member)
        is not yet set, and a value written there is wrong with the sentence that says why; a member the
        struct does not have refuses the table, naming the members it has."""
        walks = {name: support.walk_json(program(name)) for name in ("points", "list_insert")}
        cases = [("points", 1, "pts[0].x", "1", "pts[0].x names nothing at this step: pts holds no elements"),
                 ("list_insert", 1, "head->val", "5", "head->val names nothing at this step: a null pointer points at nothing")]
        for name, step, column, written, why in cases:
            with self.subTest(column):
                (mark,) = checking.check(answers.parse("step | %s\n%d | %s\n" % (column, step, written), "answers"), walks[name], "answers")
                self.assertFalse(mark.verdict.right)
                self.assertEqual((mark.verdict.shown, mark.verdict.explained()), ("\u2014", why))
        with self.assertRaises(answers.TableError) as refused:
            checking.check(answers.parse("step | head->vall\n4 | 10\n", "answers"), walks["list_insert"], "answers")
        self.assertEqual(str(refused.exception), "answers, line 2, column head->vall: head->vall names nothing at this step: "
                                                 "Node has no member vall (its members: val, next)")


class Drawings(unittest.TestCase):
    """The pictures draw a struct, a heap block with a pointer into it, and a freed block."""

    def test_a_struct_a_block_a_pointer_into_it_and_a_freed_block(self):
        structs = pictures.pictures(support.walk_json(program("structs")))
        self.assertIn("pt = {1, -3}", ET.fromstring(structs["step-04.svg"]).findtext("{http://www.w3.org/2000/svg}desc"))
        heap = pictures.pictures(support.walk_json(program("heap")))
        step4 = ET.fromstring(heap["step-04.svg"])
        texts = [t.text for t in step4.iter("{http://www.w3.org/2000/svg}text")]
        self.assertIn("new int[4], line 6", " ".join(t or "" for t in texts), "the block is named by the allocation that made it")
        arrows = {(a.get("data-from"), a.get("data-to")) for a in step4.iter("{http://www.w3.org/2000/svg}path") if a.get("data-from")}
        self.assertIn(("0:cur", "1:#1:1"), arrows, "cur's arrow ends on the block's second element")
        freed = " ".join(t.text or "" for t in ET.fromstring(heap["step-10.svg"]).iter("{http://www.w3.org/2000/svg}text"))
        self.assertIn("freed at step 10", freed)

    # (program, step, {box: its title's start}, {pointer: the box its arrow ends on}, dashed: frames, pointers and arrows)
    OBJECTS = [
        ("structs", "step-09.svg",
         {"0:pt": "pt = {7, -3}", "0:pt.x": "pt.x = 7, changed", "0:pt.y": "pt.y = -3", "0:items:1": "items[1] = {4, {1, 1}}",
          "0:items[1].qty": "items[1].qty = 4", "0:items[1].at.y": "items[1].at.y = 1", "0:p": "p = &pt", "0:py": "py = &pt.y",
          "0:pp": "pp = &wsk"},
         {"0:p": "0:pt", "0:py": "0:pt.y", "0:wsk": "0:pt.x", "0:second": "0:items:1"}, set()),
        ("heap", "step-10.svg",
         {"1:#1:1": "#1[1] = 6", "0:tab": "tab = #1 (dangling)", "0:cur": "cur = #1+1 (dangling)", "0:z": "z = #3"},
         {"0:tab": "1:#1:0", "0:cur": "1:#1:1", "0:m": "2:#2:0", "0:z": "3:#3:0"},
         {"new int[4], line 6, freed at step 10", "std::malloc(2 * sizeof(int)), line 10, freed at step 9", "0:tab", "0:cur", "0:m"}),
    ]

    def test_each_member_a_box_each_arrow_on_what_it_points_at_and_what_dangles_dashed(self):
        svg = "{http://www.w3.org/2000/svg}"
        for name, step, titles, arrows, dashed in self.OBJECTS:
            with self.subTest(name):
                root = ET.fromstring(pictures.pictures(support.walk_json(program(name)))[step])
                rects = {r.get("data-ref"): r for r in root.iter(svg + "rect") if r.get("data-ref")}
                for ref, title in titles.items():
                    self.assertIn(ref, rects, "no box for %s" % ref)
                    self.assertTrue(rects[ref].findtext(svg + "title").startswith(title), (ref, rects[ref].findtext(svg + "title")))
                drawn = {p.get("data-from"): p for p in root.iter(svg + "path") if p.get("data-from")}
                self.assertEqual({ref: p.get("data-to") for ref, p in drawn.items()}, arrows)
                for ref, p in drawn.items():
                    # on the middle of the bottom edge of its box, past no box but its own two and what holds its end
                    points = [tuple(map(float, xy.split(","))) for xy in p.get("d")[1:].split(" L")]
                    box = edges(rects[p.get("data-to")])
                    if p.get("data-block"):
                        # at a heap block's start: on the block's own edge
                        depth = p.get("data-to").split(":")[0]
                        (frame,) = [edges(r) for r in root.iter(svg + "rect") if r.get("data-depth") == depth]
                        self.assertTrue(on_edge(points[-1], frame), (ref, points[-1], frame))
                    else:
                        self.assertAlmostEqual(points[-1][0], (box[0] + box[2]) / 2)
                        self.assertAlmostEqual(points[-1][1], box[3])
                    for other, r in rects.items():
                        if other in (ref, p.get("data-to")) or is_holder(other, p.get("data-to")):
                            continue
                        self.assertFalse([seg for seg in zip(points, points[1:]) if crosses(seg, edges(r))],
                                         "%s's arrow passes through %s" % (ref, other))
                frames = {t.text for t in root.iter(svg + "text") if "freedtext" in (t.get("class") or "").split()}
                boxes = {ref for ref, r in rects.items() if "dangling" in (r.get("class") or "").split()}
                lines = {ref for ref, p in drawn.items() if "dangling" in p.get("class").split()}
                self.assertEqual(frames | boxes, dashed)
                self.assertEqual(lines, {ref for ref in dashed if ref in arrows})
                self.assertEqual(len([r for r in root.iter(svg + "rect") if "freed" in (r.get("class") or "").split()]),
                                 len(frames), "each freed block's frame is drawn dashed")

    def test_the_page_of_a_struct_a_heap_and_a_container(self):
        # the page's predict mode asks of each changed cell: its hints once failed on a struct, a block, a vector
        for name, title in (("structs", "globals and statics"), ("heap", "new int[4], line 6"), ("text", "v's buffer, line 12"),
                            ("moved", "std::realloc(a, 32 * sizeof(int)), line 14"),
                            # grown where it lies: named by the realloc, with its size
                            ("heap", "std::realloc(z, 8 * sizeof(int)), line 13"), ("heap_grid", "new int[2][3], line 4")):
            with self.subTest(name):
                data = page.walk_data(support.walk_json(program(name)))
                titles = {holder for step in data["steps"] for holder, *_ in step.get("fr", [])}
                self.assertIn(title, titles)
                self.assertIn("<!DOCTYPE html>", page.page(support.walk_json(program(name))))

    def test_a_blank_char_and_integers_a_double_cannot_hold_in_the_pictures(self):
        drawn = ET.fromstring(pictures.pictures(support.walk_json(program("edges")))["step-03.svg"])
        svg = "{http://www.w3.org/2000/svg}"
        boxes = {t.text for t in drawn.iter(svg + "text") if t.get("class") == "val"}
        titles = {t.text for t in drawn.iter(svg + "title")}
        for shown, title in (("' ' 32", "blank = ' ' 32"), ("-9007199254740993", "big = -9007199254740993"),
                             ("9007199254740993", "wide = 9007199254740993, changed")):
            with self.subTest(title):
                self.assertIn(shown, boxes)
                self.assertIn(title, titles)

    def test_a_page_and_pictures_of_a_program_that_crashes_end_with_its_status(self):
        folder = tempfile.mkdtemp(prefix="walk-crash-page-")
        self.addCleanup(shutil.rmtree, folder)
        html, svgs = os.path.join(folder, "walk.html"), os.path.join(folder, "pictures")
        for args in (["--page", html], ["--pictures", svgs], ["--page", html, "--pictures", svgs]):
            with self.subTest(args=args[::2]):
                done = support.run_walk("--program", program("divide"), *args)
                self.assertEqual(done.returncode, process.PROGRAM_FAULTED, done.stderr)
                self.assertNotIn("Traceback", done.stderr)
        with open(html, encoding="utf-8") as f:
            self.assertIn("SIGFPE", f.read())
        self.assertTrue(os.listdir(svgs))

    def test_what_a_routine_returned_on_the_page_and_in_the_pictures(self):
        walk = support.walk_json(program("returned"), "--into")
        step = next(k for k, r in enumerate(walk["steps"]) if r["step"] == 2 and r["sub"] is None)
        self.assertEqual(page.walk_data(walk)["steps"][step]["rv"], ["sum returned 6"])
        drawn = ET.fromstring(pictures.pictures(walk)["step-02.svg"])
        self.assertIn("sum returned 6", [t.text for t in drawn.iter("{http://www.w3.org/2000/svg}text")])


def is_holder(ref, member):
    """Whether the box ref holds the box member: 0:items:1 holds 0:items[1].at, 0:pt holds 0:pt.x."""
    depth, name = ref.split(":", 1)
    whole = "%s:%s" % (depth, name.replace(":", "[", 1) + "]" if ":" in name else name)
    return member != ref and (member.startswith(whole + ".") or member.startswith(whole + "["))


class Optimised(unittest.TestCase):
    def test_told_from_what_the_build_records(self):
        done = support.run_walk("--program", os.environ["PROGRAM_OPTIMISED"])
        self.assertEqual(done.returncode, process.CANNOT_WALK)
        # g++ records its flags in the compile unit, which each debugger reads; clang records
        # none, and what the debugger sees optimised out tells instead
        said = "its compile unit records -O2" if os.environ.get("COMPILER") == "GNU" else "is optimised out"
        self.assertIn(said, done.stderr)
        self.assertIn("build it with -O0", done.stderr)


class WorkingFolder(unittest.TestCase):
    """The program runs in the folder the walk was started in, as it would run from there: an exercise on
    files reads its data and leaves its result there, whatever the folder's name, and nothing of the walk's."""

    def test_the_program_reads_and_writes_where_the_walk_was_started(self):
        for name in (b"plain", "a \"b\" $c \\d \u00fcn\u00efc\u00f6d\u00e9".encode(), b"caf\xe9 not UTF-8", b" ~blank "):
            with self.subTest(folder=name):
                folder = os.path.join(os.fsencode(tempfile.mkdtemp(prefix="walk-files-")), name)
                self.addCleanup(shutil.rmtree, os.path.dirname(folder))
                os.mkdir(folder)
                with open(os.path.join(folder, b"data.txt"), "w", encoding="ascii") as f:
                    f.write("3 4\n")
                done = support.run(support.walk_command("--json", "--program", program("files")), support.WALK_SECONDS,
                                   cwd=folder, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
                self.assertEqual(done.returncode, 0, done.stderr)
                walk = json.loads(done.stdout)
                self.assertEqual({k: support.fields(walk["steps"][3]).get(k) for k in "ab"}, {"a": 3, "b": 4})
                self.assertEqual(walk["exit_status"], 7)
                self.assertEqual(sorted(os.listdir(folder)), [b"data.txt", b"result.txt"], "nothing of the walk's left there")
                with open(os.path.join(folder, b"result.txt"), encoding="ascii") as f:
                    self.assertEqual(f.read(), "7\n")


class OwnFile(unittest.TestCase):
    """walk.py exercise.cpp: built with the debug flags and the sanitizer into a cache, then walked."""

    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="walk own file ")
        self.addCleanup(shutil.rmtree, self.folder)
        self.env = {**os.environ, "XDG_CACHE_HOME": os.path.join(self.folder, "cache")}
        # the compiler a user of each debugger has
        self.compiler = "clang++" if support.debugger() == "lldb" else "g++"

    def walk(self, name, text, *args):
        path = os.path.join(self.folder, name)
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)
        return path, support.run_walk(path, "--compiler", self.compiler, *args, env=self.env)

    def built(self):
        """The programs the cache holds."""
        found = []
        for root, _, files in os.walk(os.path.join(self.folder, "cache")):
            found.extend(os.path.join(root, f) for f in files if os.access(os.path.join(root, f), os.X_OK))
        return found

    def test_undefined_behaviour_marked_at_its_step_and_the_walk_goes_on(self):
        with open(os.path.join(support.HERE, "programs", "overflow.cpp"), encoding="utf-8") as f:
            source = f.read()
        # the sanitizer's log lies in the walk's folder: blanks and colons there split its options unquoted
        odd = os.path.join(self.folder, "temp: a b")
        os.mkdir(odd)
        for tmp in (os.environ.get("TMPDIR"), odd):
            with self.subTest(TMPDIR=tmp):
                self.env = {k: v for k, v in self.env.items() if k != "TMPDIR"}
                if tmp:
                    self.env["TMPDIR"] = tmp
                _, done = self.walk("over flow.cpp", source, "--json")
                self.assertEqual(done.returncode, 0, done.stderr)
                steps = json.loads(done.stdout)["steps"]
                marks = {r["step"]: [f["text"] for f in r["faults"]] for r in steps}
                self.assertEqual(marks[3], ["line 8: signed integer overflow: 2147483647 + 1 cannot be represented in type 'int'"])
                self.assertEqual(marks[4], ["line 9: signed integer overflow: -2147483648 - 1 cannot be represented in type 'int'"])
                self.assertEqual([r["step"] for r in steps], [1, 2, 3, 4, 5])
                # the sanitizer keeps every local in storage of its own, so values are read as without it
                self.assertEqual((support.fields(steps[2])["sum"], support.fields(steps[3])["after"]), (-2147483648, 2147483647))

    def test_built_once_for_its_content_outside_the_source_tree(self):
        path, first = self.walk("exercise.cpp", "int main()\n{\n    int a = 2;\n    return a - 2;\n}\n")
        self.assertEqual(first.returncode, 0, first.stderr)
        built = self.built()
        self.assertEqual(len(built), 1)
        self.assertEqual(sorted(os.listdir(self.folder)), ["cache", "exercise.cpp"], "the build left files beside the source")
        stamp = os.stat(built[0]).st_mtime_ns
        _, again = self.walk("exercise.cpp", "int main()\n{\n    int a = 2;\n    return a - 2;\n}\n")
        self.assertEqual(again.stdout, first.stdout)
        self.assertEqual(os.stat(built[0]).st_mtime_ns, stamp, "built again for the same content")
        _, changed = self.walk("exercise.cpp", "int main()\n{\n    int a = 3;\n    return a - 3;\n}\n")
        self.assertEqual(changed.returncode, 0, changed.stderr)
        self.assertEqual(len(self.built()), 2)
        self.assertIn("int a = 3;", changed.stdout)

    def test_what_the_compiler_refuses_is_shown_as_it_says_it(self):
        cases = [
            ("not C++", "this is not C++\n", "error"),
            ("no main", "int helper() { return 1; }\n", "main"),
        ]
        for name, text, said in cases:
            with self.subTest(name):
                _, done = self.walk("exercise.cpp", text)
                self.assertEqual(done.returncode, process.COMPILER_REFUSED)
                self.assertEqual(done.stdout, "")
                self.assertIn(said, done.stderr)
                self.assertNotIn("Traceback", done.stderr)
                self.assertNotIn("walk:", done.stderr, "the compiler's words, not the walk's")

    def test_main_with_parameters_has_them_set_from_its_start(self):
        _, done = self.walk("args.cpp", "int main(int argc, char** argv)\n{\n    int n = argc;\n    return argv[n] == nullptr ? 0 : 1;\n}\n",
                            "--json")
        self.assertEqual(done.returncode, 0, done.stderr)
        first = support.fields(json.loads(done.stdout)["steps"][0])
        self.assertEqual((first["argc"], first["n"]), (1, 1))
        self.assertIsNotNone(first["argv"])

    def test_an_unnamed_parameter_is_no_column(self):
        # lldb lists it, with no name: the table once took that for a column's label
        _, done = self.walk("unnamed.cpp", "int main(int, char**)\n{\n    int a = 1;\n    a += 2;\n    return 0;\n}\n")
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertNotIn("Traceback", done.stderr)
        self.assertRegex(done.stdout, r"step +a +line")

    def test_a_program_that_reads_gets_an_empty_input(self):
        _, done = self.walk("reads.cpp", "#include <cstdio>\nint main()\n{\n    int c = std::getchar();\n    return c == EOF ? 0 : 1;\n}\n",
                            "--json", "--timeout", "60")
        self.assertEqual(done.returncode, 0, done.stderr)
        walk = json.loads(done.stdout)
        self.assertEqual(support.fields(walk["steps"][0])["c"], -1)
        self.assertEqual(walk["exit_status"], 0)


if __name__ == "__main__":
    sys.exit(unittest.main(verbosity=2))
