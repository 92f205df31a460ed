"""The program's build treats warnings as errors: a file with a warning, compiled
by the command this build compiles main.cpp with, is refused, unless the user
configures it to let them through; and the walk compiles a learner's file with
the flags that command holds."""

import json
import os
import shlex
import shutil
import subprocess
import sys
import tempfile
import unittest

import support

from walk.build import compile as learners_compile  # the walk's, for a learner's file

# A function each warning the program's build turns on refuses, and nothing else does.
WARNINGS = [
    ("-Wall", "int f() { int unused = 0; return 1; }"),
    ("-Wextra", "int f(int unused) { return 1; }"),
    ("-Wpedantic", "int f(unsigned n) { int a[n]; a[0] = 1; return a[0]; }"),
    ("-Wconversion", "short f(int x) { return x; }"),
    ("-Wsign-conversion", "unsigned f(int x) { return x; }"),
    ("-Wshadow", "int f(int v) { int x = v; { int x = 1; v += x; } return x + v; }"),
]
CLEAN = "int f() { return 1; }"


def program_command(build_dir=None):
    """(folder, words, source, output) of the command that compiles main.cpp into the program itself."""
    with open(os.path.join(build_dir or os.environ["BUILD_DIR"], "compile_commands.json"), encoding="utf-8") as f:
        entries = json.load(f)
    for entry in entries:
        words = entry.get("arguments") or shlex.split(entry["command"])
        output = words[words.index("-o") + 1]
        if os.path.basename(entry["file"]) == "main.cpp" and output.replace("\\", "/").startswith("CMakeFiles/main.dir/"):
            return entry["directory"], words, entry["file"], output
    raise AssertionError("compile_commands.json has no command for the program's main.cpp")


class WarningsAreErrors(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="warnings-")
        self.addCleanup(shutil.rmtree, self.tmp, True)

    def compile(self, text, *extra):
        """The program's own compile command, over a file holding text instead of main.cpp."""
        folder, words, source, output = program_command()
        probe = os.path.join(self.tmp, "probe.cpp")
        with open(probe, "w", encoding="utf-8") as f:
            f.write(text + "\n")
        command = [probe if w == source else os.path.join(self.tmp, "probe.o") if w == output else w for w in words]
        return support.run(command + list(extra), 120, cwd=folder, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)

    def test_the_command_compiles_a_clean_file(self):
        done = self.compile(CLEAN)
        self.assertEqual(done.returncode, 0, done.stdout)

    def test_each_warning_is_an_error(self):
        for flag, text in WARNINGS:
            with self.subTest(flag):
                self.assertEqual(self.compile(text, "-w").returncode, 0, "not C++ this compiler takes once warnings are off")
                done = self.compile(text)
                self.assertNotEqual(done.returncode, 0, "compiled with a warning %s gives: %s" % (flag, done.stdout))
                self.assertRegex(done.stdout, r"\[-Werror[=,]", "refused, but not for its warning")


    def test_a_learners_file_gets_the_programs_flags(self):
        flags = learners_compile.program_flags()
        self.assertIn("-O0", flags)
        words = program_command()[1]
        self.assertEqual([f for f in flags if f not in words], [], "flags the program's command lacks")


class LetThrough(unittest.TestCase):
    """The debug preset configured afresh, its warnings let through as CMake lets a user."""

    def test_warnings_can_be_let_through(self):
        root = os.path.dirname(support.HERE)
        for how in ("-DCMAKE_COMPILE_WARNING_AS_ERROR=OFF", "--compile-no-warning-as-error", None):
            with self.subTest(how=how):
                tmp = tempfile.mkdtemp(prefix="warnings-through-")
                self.addCleanup(shutil.rmtree, tmp, True)
                done = support.run([os.environ["CMAKE"], "--preset", "debug", "-B", tmp] + ([how] if how else []), 240,
                                   cwd=root, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
                self.assertEqual(done.returncode, 0, done.stdout)
                words = program_command(tmp)[1]
                self.assertIn("-Wconversion", words)
                self.assertEqual(any(w.startswith("-Werror") for w in words), how is None, words)


if __name__ == "__main__":
    sys.exit(unittest.main(verbosity=2))
