"""The README and the guides in docs/ as their readers use them: every command they show run from
a scratch copy of the checkout, its output against what the page shows; every link reaching what
it names; and the JSON records against the schemas docs/ holds (docs/contributing.md says how).

Readme, LearnersGuide, TeachersGuide, RecordsReference and ContributorsGuide each run one page's
commands; Structure reads the pages; Schemas validates real walks, checks and a quiz's answers.
"""

import difflib
import glob
import json
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
import unittest

import support
import markdown

ROOT = os.path.dirname(support.HERE)
README_LINES = 250  # the README is the page a newcomer reads first
COMMAND_SECONDS = 300  # the quick start's configure and build on a busy machine, with room to spare
ELLIPSIS = "\u2026"

# Commands run in another form than the page shows, and why (docs/contributing.md lists them).
# Each is (pattern, replacement) for re.sub over the command.
CHEAPER = [
    # installs Debian's packages and runs every build's tests: what it would install, instead
    (r"^tests/run-all --install$", "tests/install --lacking"),
    (r"^dpkg --add-architecture i386 && apt-get update && apt-get install .*$", "tests/install --lacking"),
    # installs under /usr/local as root: into a staging root of the scratch copy instead
    (r"\bsudo (cmake --install \S+)", r'DESTDIR="$PWD/staged" \1'),
    # builds and runs a whole build's tests: its configure, its lesson's target
    (r"^cmake --workflow --preset debug$", "cmake --preset debug"),
    (r"^cmake --build build/debug &&", "cmake --build build/debug --target main &&"),
    # runs the builds named, or benchmarks for minutes: their command lines
    (r"^tests/run-all (?!--install)[\w -]+$", "tests/run-all --help"),
    (r"^bench/walk_speed\.py$", "bench/walk_speed.py --help"),
    (r"^bench/class_check\.py$", "bench/class_check.py --runs 1 --learners 5"),
]
if os.geteuid() == 0:
    CHEAPER.append((r"\bchromium --headless", "chromium --no-sandbox --headless"))  # Chromium refuses root's sandbox

# What a command needs that a machine may lack: without it, the command is skipped, saying so.
NEEDS = [
    (r"--debugger lldb|^lldb\b", "lldb", lambda: bool(os.environ.get("LLDB"))),
    (r"--compiler clang\+\+", "clang++", lambda: shutil.which("clang++") is not None),
    (r"\bchromium\b", "chromium", lambda: shutil.which("chromium") is not None),
]

MASKS = [
    (re.compile(r"0x[0-9a-f]+"), "0x\u2026"),  # addresses
    (re.compile(r"\b(gdb|lldb) \d+(\.\d+)*"), r"\1 N"),  # the debugger's version
    (re.compile(r"\(build [0-9a-f]+\)"), "(build \u2026)"),  # a learner's build, named by its cache key
    (re.compile(r"\b\d+(\.\d+)? m?s\b"), "N s"),  # times
]


def read(*path):
    with open(os.path.join(ROOT, *path), encoding="utf-8") as f:
        return f.read()


def masked(line):
    for pattern, mask in MASKS:
        line = pattern.sub(mask, line)
    return line.rstrip()


def shows(expected, output):
    """Whether the output is what an output block shows, a line of … standing for any lines."""
    pattern = ""
    for line in expected:
        pattern += r"(?:[^\n]*\n)*?" if line.strip() == ELLIPSIS else re.escape(masked(line)) + r"\n"
    text = "".join(masked(line) + "\n" for line in output.splitlines())
    return re.fullmatch(pattern, text) is not None


def split_comment(line):
    """(command, comment) of a shell line: the comment from the first # after a blank, outside quotes."""
    quote = None
    for k, char in enumerate(line):
        if quote:
            quote = None if char == quote else quote
        elif char in "'\"":
            quote = char
        elif char == "#" and (k == 0 or line[k - 1].isspace()):
            return line[:k].strip(), line[k + 1:].strip()
    return line.strip(), ""


def commands(block):
    """[(command, comment)] of an sh block, a line ending in a backslash joined to the next."""
    out, pending = [], ""
    for line in block.lines:
        line = pending + line
        if line.endswith("\\"):
            pending = line[:-1] + " "
            continue
        pending = ""
        command, comment = split_comment(line)
        if command:
            out.append((command, comment))
    return out


def session(block):
    """(debugger's command line, [its commands]) of a block that starts `$ gdb` or `$ lldb`; None otherwise."""
    if not block.lines or not re.match(r"\$ (gdb|lldb)\b", block.lines[0]):
        return None
    argv = shlex.split(block.lines[0][2:])
    prompt = "(%s) " % argv[0]
    return argv, [split_comment(line[len(prompt):])[0] for line in block.lines[1:] if line.startswith(prompt)]


class Commands(unittest.TestCase):
    """Runs one page's commands, in its order, from the root of a scratch copy of the checkout."""

    doc = None

    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="docs-")
        self.addCleanup(shutil.rmtree, self.tmp, True)
        self.root = os.path.join(self.tmp, "checkout")
        shutil.copytree(ROOT, self.root, symlinks=True, ignore=lambda where, names: [
            n for n in names if n in (".git", "__pycache__") or where == ROOT and n == "build"])
        self.home = os.path.join(self.tmp, "home")
        os.mkdir(self.home)
        self.env = {k: v for k, v in os.environ.items() if k not in ("XDG_CACHE_HOME", "COLUMNS", "LINES", "NO_COLOR")}
        self.env.update(HOME=self.home, PATH=os.path.join(self.home, ".local", "bin") + os.pathsep + os.environ["PATH"])
        if shutil.which("make") is None:
            self.env["CMAKE_GENERATOR"] = "Ninja"  # as the README asks of a machine without make

    def quick_start(self):
        """The lesson built as the README's quick start builds it, for the guides' commands to walk."""
        status, out, err = self.run_command("cmake --workflow --preset walk")
        self.assertEqual(status, 0, "the README's quick start failed:\n%s%s" % (out[-3000:], err[-3000:]))

    def run_command(self, command):
        """(status, standard output, standard error) of a command the page shows, as a shell runs it."""
        if "--quiz" in command:  # it asks at a terminal: Ctrl-D at its first question ends it
            status, shown = support.in_terminal(["bash", "-c", "cd %s && %s" % (shlex.quote(self.root), command)], env=self.env,
                                                keys=[b"\x04"],
                                                prompt=b"after it (Enter", timeout=COMMAND_SECONDS)
            return status, shown, ""
        done = support.run(["bash", "-c", command], COMMAND_SECONDS, cwd=self.root, env=self.env,
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, errors="replace")
        return done.returncode, done.stdout, done.stderr

    def run_session(self, argv, lines, where):
        if argv[0] == "gdb":
            command = argv[:1] + ["-nx", "-batch"] + [w for line in lines for w in ("-ex", line)] + argv[1:]
        else:
            command = argv[:1] + ["-b"] + [w for line in lines for w in ("-o", line)] + argv[1:]
        done = support.run(command, COMMAND_SECONDS, cwd=self.root, env=self.env,
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, errors="replace")
        if argv[0] == "gdb":
            failed = [line for line in done.stderr.splitlines() if line.strip() and not line.startswith("warning:")]
        else:  # lldb's own Python may say it misses a module: these commands need none
            failed = [line for line in (done.stdout + done.stderr).splitlines() if line.startswith("error:")]
        self.assertEqual((done.returncode, failed), (0, []), "%s: %s said:\n%s%s" % (where, argv[0], done.stdout, done.stderr))

    def test_every_command_the_page_shows(self):
        if self.doc is None:
            self.skipTest("a base: each page is a class of its own")
        if self.doc != "README.md":
            self.quick_start()
        found = markdown.blocks(read(self.doc))
        ran = 0
        for k, block in enumerate(found):
            where = "%s:%d" % (self.doc, block.start)
            if "file" in block.options:
                path = os.path.join(self.root, block.options["file"])
                os.makedirs(os.path.dirname(path), exist_ok=True)
                with open(path, "w", encoding="utf-8") as f:
                    f.write("\n".join(block.lines) + "\n")
                continue
            debugger = session(block)
            if debugger is not None:
                with self.subTest(where=where, session=debugger[0]):
                    if debugger[0] == "lldb" and not os.environ.get("LLDB"):
                        self.skipTest("no lldb here")
                    self.run_session(*debugger, where)
                    ran += 1
                continue
            if block.lang != "sh":
                continue
            following = found[k + 1] if k + 1 < len(found) else None
            output = following.lines if following is not None and following.lang == "output" and not following.before.strip() else None
            shown = commands(block)
            for n, (command, comment) in enumerate(shown):
                with self.subTest(where=where, command=command):
                    lacking = [what for pattern, what, present in NEEDS if re.search(pattern, command) and not present()]
                    if lacking:
                        self.skipTest("this machine has no %s" % ", ".join(lacking))
                    run = command
                    for pattern, cheaper in CHEAPER:
                        run = re.sub(pattern, cheaper, run)
                    status = re.search(r"\(status (\d+)\b", comment)
                    got, out, err = self.run_command(run)
                    ran += 1
                    self.assertEqual(got, int(status.group(1)) if status else 0,
                                     "%s: %s exited with %d:\n%s%s" % (where, run, got, out[-3000:], err[-3000:]))
                    if output is not None and n == len(shown) - 1:
                        self.assertTrue(shows(output, out), "%s: %s printed otherwise than the page shows:\n%s" % (
                            where, run, "\n".join(difflib.unified_diff([masked(l) for l in output],
                                                                       [masked(l) for l in out.splitlines()], lineterm=""))))
        self.assertGreater(ran, 0, "%s shows no command" % self.doc)


class Readme(Commands):
    """The README's commands: its quick start builds the lesson that the rest walk."""
    doc = "README.md"


class LearnersGuide(Commands):
    doc = os.path.join("docs", "learners.md")


class TeachersGuide(Commands):
    doc = os.path.join("docs", "teachers.md")


class RecordsReference(Commands):
    doc = os.path.join("docs", "records.md")


class ContributorsGuide(Commands):
    doc = os.path.join("docs", "contributing.md")


PAGES = [Readme.doc, LearnersGuide.doc, TeachersGuide.doc, RecordsReference.doc, ContributorsGuide.doc]


class Structure(unittest.TestCase):
    def test_the_readme_is_a_first_page(self):
        lines = len(read("README.md").splitlines())
        self.assertLessEqual(lines, README_LINES, "README.md is %d lines: what a newcomer needs later goes to docs/" % lines)

    def test_every_page_of_docs_has_its_commands_run(self):
        self.assertEqual(sorted(os.path.relpath(p, ROOT) for p in glob.glob(os.path.join(ROOT, "docs", "*.md"))),
                         sorted(p for p in PAGES if p != "README.md"))

    def test_every_link_reaches_what_it_names(self):
        for page in PAGES:
            for number, target in markdown.links(read(page)):
                if re.match(r"[a-z]+:", target):
                    continue  # a page of the web: not this project's to keep
                with self.subTest(page=page, line=number, target=target):
                    path, _, anchor = target.partition("#")
                    path = os.path.normpath(os.path.join(os.path.dirname(page), path)) if path else page
                    self.assertTrue(os.path.exists(os.path.join(ROOT, path)), "%s:%d: no %s" % (page, number, path))
                    if anchor:
                        self.assertIn(anchor, markdown.anchors(read(path)), "%s:%d: %s has no heading #%s" % (page, number, path, anchor))

    def test_every_sh_block_runs_and_every_output_follows_one(self):
        for page in PAGES:
            found = markdown.blocks(read(page))
            for k, block in enumerate(found):
                if block.lang == "output":
                    with self.subTest(page=page, line=block.start):
                        self.assertTrue(k > 0 and found[k - 1].lang == "sh" and not block.before.strip(),
                                        "%s:%d: an output block follows no sh block" % (page, block.start))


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
