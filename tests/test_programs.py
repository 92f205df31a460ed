"""Programs a learner makes of main.cpp, walked by the real debugger: what each walk shows.

The expectations are data, in programs/expected.json; PROGRAMS names the folder
the build put the programs in, COMPILER the compiler that built them.
"""

import json
import os
import sys
import unittest

import support

EXPECTED = os.path.join(support.HERE, "programs", "expected.json")


def platform_keys():
    compiler = os.environ.get("COMPILER", "GNU")
    return [compiler, "%s %s" % (compiler, os.environ.get("EXPECT_POINTER_BYTES", "8"))]


def cases():
    with open(EXPECTED, encoding="utf-8") as f:
        table = json.load(f)
    for name, case in table.items():
        if name.startswith("#"):
            continue
        case = dict(case)
        for key in platform_keys():
            case.update(case.get("on", {}).get(key, {}))
        yield name, case


def program(name):
    return os.path.join(os.environ["PROGRAMS"], "program_" + name)


def matches(have, want):
    """Whether a record's value shows what the expectation names; a pointer by the fields given."""
    if isinstance(want, dict):
        return isinstance(have, dict) and all(have.get(k) == v for k, v in want.items())
    return have == want


class Walks(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.walks = {}
        for name, case in cases():
            args = ["--program", program(case["program"]), *case["args"]]
            cls.walks[name] = (case, support.run_walk("--json", *args), support.run_walk(*args))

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
            main = {r["step"]: r for r in walk["steps"] if r["sub"] is None}
            for number, values in case.get("steps", []):
                for variable, want in values.items():
                    with self.subTest(name, step=number, variable=variable):
                        self.assertTrue(matches(main[number].get(variable, "absent"), want),
                                        "%r, not %r" % (main[number].get(variable, "absent"), want))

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

    def test_marks_and_ending(self):
        for name, case, walk, table in self.each():
            with self.subTest(name):
                marks = [[r["step"], f["text"]] for r in walk["steps"] for f in r["faults"]]
                self.assertEqual(marks, case.get("faults", []))
                for key, want in case.get("end", {}).items():
                    self.assertEqual(walk["end"].get(key), want, key)
                for text in case.get("shows", []):
                    self.assertIn(text, table)


if __name__ == "__main__":
    sys.exit(unittest.main(verbosity=2))
