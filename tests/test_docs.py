"""The JSON records against the schemas docs/ holds: real walks, checks and a quiz's answers,
parsed as every reader parses JSON."""

import json
import os
import sys
import tempfile
import unittest

import support

ROOT = os.path.dirname(support.HERE)


def read(*path):
    with open(os.path.join(ROOT, *path), encoding="utf-8") as f:
        return f.read()


def strict(text):
    """JSON as every reader parses it: no Infinity, no NaN."""
    def refuse(constant):
        raise ValueError("%s is no JSON" % constant)
    return json.loads(text, parse_constant=refuse)


class Schemas(unittest.TestCase):
    """Real output against docs/walk.schema.json and docs/check.schema.json."""

    @classmethod
    def setUpClass(cls):
        import jsonschema  # pylint: disable=import-outside-toplevel  # Debian's python3-jsonschema, which CMake found
        cls.validators = {}
        for name in ("walk", "check"):
            schema = json.loads(read("docs", name + ".schema.json"))
            jsonschema.Draft202012Validator.check_schema(schema)
            cls.validators[name] = jsonschema.Draft202012Validator(schema)

    def valid(self, name, text, what):
        document = strict(text)
        errors = sorted(self.validators[name].iter_errors(document), key=lambda e: list(e.absolute_path))
        self.assertEqual(["%s: %s" % (e.json_path, e.message[:300]) for e in errors[:5]], [],
                         "%s does not match docs/%s.schema.json" % (what, name))
        return document

    def walked(self, *args, status=0):
        done = support.run_walk("--json", *args)
        self.assertEqual(done.returncode, status, done.stderr)
        return done.stdout

    def test_walks(self):
        programs = os.environ["PROGRAMS"]
        inputs = os.path.join(support.HERE, "programs")
        cases = [
            ([], 0),
            (["--into"], 0),
            # every kind of value, a reference, globals, heap blocks freed, literals and containers
            (["--program", os.path.join(programs, "program_kinds")], 0),
            (["--program", os.path.join(programs, "program_structs")], 0),
            (["--program", os.path.join(programs, "program_heap")], 0),
            (["--program", os.path.join(programs, "program_text")], 0),
            (["--program", os.path.join(programs, "program_linked_list")], 0),
            # what routines return, with --into; a large array; a write past an array and reads outside
            (["--into", "--program", os.path.join(programs, "program_returned")], 0),
            (["--program", os.path.join(programs, "program_large")], 0),
            (["--program", os.path.join(programs, "program_neighbour")], 0),
            (["--program", os.path.join(programs, "program_strays")], 0),
            # what it writes and reads; a signal; a deep stack; a walk cut
            (["--input", os.path.join(inputs, "reads.input"), "--program", os.path.join(programs, "program_reads")], 0),
            (["--program", os.path.join(programs, "program_crash")], 4),
            (["--program", os.path.join(programs, "program_deep")], 0),
            (["--max-steps", "5", "--program", os.path.join(programs, "program_loop")], 5),
            # a learner's own file, with the sanitizer's marks and floats that are no number
            ([os.path.join(support.HERE, "infinite.cpp")], 0),
        ]
        for args, status in cases:
            with self.subTest(args=[os.path.basename(a) for a in args]):
                walk = self.valid("walk", self.walked(*args, status=status), "the walk of %s" % (args or "the lesson"))
                self.assertGreater(len(walk["steps"]), 0)

    def test_floats_that_are_no_number_are_plain_json(self):
        walk = strict(self.walked(os.path.join(support.HERE, "infinite.cpp")))
        last = {v["name"]: v["value"] for v in walk["steps"][-1]["frames"][0]["values"]}
        self.assertEqual((last["huge"], last["below"], last["none"]), ("inf", "-inf", "nan"))

    def test_checks(self):
        right = self.valid("check", self.walked("--check", support.EXPECTED), "--check's")
        self.assertEqual(right["score"]["right"], right["score"]["filled"])
        folder = os.path.join(support.HERE, "class_answers")
        wrong = self.valid("check", self.walked("--check", os.path.join(folder, "ada.md"), status=1), "--check's")
        self.assertTrue(wrong["wrong"] and all(cell["hint"] is not None or not cell["right"] for cell in wrong["wrong"]))
        group = self.valid("check", self.walked("--check", folder, status=2), "a class's check")
        self.assertGreater(group["refused"], 0)

    def test_a_quizs_answers(self):
        # step 4: tab right, wsk one off, b right, d and e kept
        keys = [b"\n", b"3\n", b"6\n", b"?\n", b"\n", b"\n"]
        with tempfile.TemporaryFile("w+", encoding="utf-8") as out:
            status, shown = support.in_terminal(support.walk_command("--program", support.program(), "--quiz", "--json",
                                                                     "--steps", "4"), keys=keys, prompt=b"after it (Enter", stdout=out)
            out.seek(0)
            answers = self.valid("check", out.read(), "--quiz's")
        self.assertEqual(status, 1, shown)
        self.assertEqual(len(answers["wrong"]), 1)


if __name__ == "__main__":
    sys.exit(unittest.main(verbosity=2))
