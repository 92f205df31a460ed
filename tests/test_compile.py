"""A learner's own file, compiled by the real compiler into the build cache and walked by the
real debugger: the cache runs only what it built, its key names exactly what was compiled,
and the compile is bounded as the walk is."""

import concurrent.futures
import json
import os
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import time
import unittest

import support

from walk.system import procfs
from walk.system.process import CANNOT_WALK, COMPILER_REFUSED

NOBODY = 65534
FIRST = "int main()\n{\n    int first = 1;\n    return first - 1;\n}\n"
SECOND = "int main()\n{\n    int second = 2;\n    return second - 2;\n}\n"
# many warnings under both compilers, from a routine the walk never steps
WARNS = ("static void noise()\n{\n" + "".join("    int unused%d = %d;\n" % (i, i) for i in range(2000)) + "}\n"
         "int main()\n{\n    int a = 1;\n    return a - 1 + (0 * (noise(), 0));\n}\n")
FROM_HEADER = '#include "values.h"\nint main()\n{\n    int value = start;\n    return value - start;\n}\n'
# what a compile may be asked to swallow: its memory runs out long before its end
VAST = "#define TEN(x) x x x x x x x x x x\nconst char* text = TEN(TEN(TEN(TEN(TEN(TEN(TEN(TEN(TEN(\"0123456789\")))))))));\nint main() {}\n"


def header(value):
    return "constexpr int start = %d;\n" % value


def variables(done):
    """Which of the names these tests' programs declare the walk's steps show, from its JSON."""
    return {name for step in json.loads(done.stdout)["steps"] for name in support.fields(step)} \
        & {"first", "second", "value", "which", "a", "u"}


def value_of(done, name):
    return support.fields(json.loads(done.stdout)["steps"][0])[name]


class Compiling(unittest.TestCase):
    """A folder of its own for each test: the learner's files, the cache and the walk's TMPDIR."""

    def setUp(self):
        # no space in the walk's TMPDIR, where the sanitizer's log lies: lldb's launch cannot take one
        self.folder = tempfile.mkdtemp(prefix="walk-compile-")
        self.addCleanup(shutil.rmtree, self.folder, True)
        self.cache = os.path.join(self.folder, "cache")
        self.tmp = os.path.join(self.folder, "tmp")
        os.mkdir(self.tmp)
        self.env = {**os.environ, "XDG_CACHE_HOME": self.cache, "TMPDIR": self.tmp}
        # the build's own compiler, else the one a user of each debugger has
        self.compiler = shutil.which(os.environ.get("CXX_COMPILER") or ("clang++" if support.debugger() == "lldb" else "g++"))

    def write(self, name, text):
        path = os.path.join(self.folder, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w" if isinstance(text, str) else "wb") as f:
            f.write(text)
        return path

    def wrapper(self, name, script):
        """A compiler of the test's own: a shell script around the real one (REAL in script)."""
        path = self.write(name, "#!/bin/sh\n" + script.replace("REAL", self.compiler))
        os.chmod(path, 0o755)
        return path

    def walk(self, source, *args, compiler=None, env=None, **how):
        how.setdefault("stdout", subprocess.PIPE)
        how.setdefault("stderr", subprocess.PIPE)
        return support.run(support.walk_command(source, "--compiler", compiler or self.compiler, *args),
                           support.WALK_SECONDS, env=env or self.env, **how)

    def walked(self, source, *args, **how):
        """The walk as JSON, which must have ended well."""
        done = self.walk(source, "--json", *args, **how)
        self.assertEqual(done.returncode, 0, done.stderr.decode(errors="replace"))
        return done

    def programs(self, root=None):
        """The built programs the cache holds."""
        found = []
        for where, _, files in os.walk(root or self.cache):
            found += [os.path.join(where, f) for f in files if os.access(os.path.join(where, f), os.X_OK)]
        return found

    def one_line(self, done, status, *words):
        err = done.stderr.decode(errors="replace")
        self.assertEqual(done.returncode, status, err)
        self.assertEqual(len(err.splitlines()), 1, err)
        self.assertTrue(err.startswith("walk: "), err)
        for word in words:
            self.assertIn(word, err)
        self.assertEqual(done.stdout, b"")

    def nothing_left(self):
        """Nothing in the walk's TMPDIR, no file of the compile's in the cache (the walk's own modules, compiled
        into its bytecode folder, are none of the compile's), no process of the compile's."""
        self.assertEqual(os.listdir(self.tmp), [])
        bytecode = os.path.join(self.cache, "pointer-steps", "bytecode")
        left = [os.path.join(where, f) for where, _, files in os.walk(self.cache) for f in files
                if not os.path.join(where, f).startswith(bytecode + os.sep)]
        self.assertEqual(left, [])
        self.assertEqual([argv for _, argv in procfs.processes() if any(self.folder in word for word in argv)], [])


class Trust(Compiling):
    """The cache runs only what it built: another user cannot slip a program of theirs into it."""

    def swap_in(self, theirs):
        """Where the cache keeps the program of FIRST, swapped for another program."""
        ours, = self.programs()
        os.chmod(ours, 0o755)
        shutil.copyfile(theirs, ours)
        return ours

    def their_program(self):
        other = os.path.join(self.folder, "their cache")
        self.walked(self.write("theirs/exercise.cpp", SECOND), env={**self.env, "XDG_CACHE_HOME": other})
        theirs, = self.programs(other)
        return theirs

    def test_folders_are_the_users_alone(self):
        self.cache = os.path.join(self.folder, "not yet", "cache")  # the XDG folder too is made 0700
        self.env["XDG_CACHE_HOME"] = self.cache
        source = self.write("exercise.cpp", FIRST)
        for _ in range(2):  # built, then walked from the cache: what it made it does not refuse
            self.assertEqual(variables(self.walked(source, umask=0)), {"first"})
        folders = [self.cache] + [os.path.join(where, d) for where, dirs, _ in os.walk(self.cache) for d in dirs]
        for folder in folders:
            with self.subTest(folder=os.path.relpath(folder, self.cache)):
                self.assertEqual(stat.S_IMODE(os.stat(folder).st_mode) & 0o077, 0)
        os.chmod(self.cache, 0o1777)  # a home anyone may write, as /tmp: what each user makes there is theirs alone
        self.assertEqual(variables(self.walked(self.write("exercise.cpp", SECOND))), {"second"})

    # (what another user could do, what it changes, whether it needs root)
    TAMPERED = [
        ("anyone can rename what the cache's home holds", "XDG_CACHE_HOME", lambda path: os.chmod(path, 0o777), False),
        ("others can write the cache", "pointer-steps", lambda path: os.chmod(path, 0o777), False),
        ("others can write the program's folder", ".", lambda path: os.chmod(path, 0o777), False),
        ("others can write the program", "program", lambda path: os.chmod(path, 0o777), False),
        ("the group can write the cache", "pointer-steps", lambda path: os.chmod(path, 0o770), False),
        ("the group can write the program's folder", ".", lambda path: os.chmod(path, 0o770), False),
        ("the group can write the program", "program", lambda path: os.chmod(path, 0o770), False),
        ("the cache is another user's", "pointer-steps", lambda path: os.chown(path, NOBODY, NOBODY), True),
        ("the program's folder is another user's", ".", lambda path: os.chown(path, NOBODY, NOBODY), True),
        ("the program is another user's", "program", lambda path: os.chown(path, NOBODY, NOBODY), True),
    ]

    def test_what_others_could_change_is_refused(self):
        source = self.write("exercise.cpp", FIRST)
        theirs = self.their_program()
        for name, part, change, needs_root in self.TAMPERED:
            with self.subTest(name):
                if needs_root and os.geteuid() != 0:
                    self.skipTest("making a file another user's needs root")
                shutil.rmtree(self.cache, ignore_errors=True)
                self.walked(source)
                program = self.swap_in(theirs)
                target = {"XDG_CACHE_HOME": self.cache, "pointer-steps": os.path.join(self.cache, "pointer-steps"),
                          ".": os.path.dirname(program), "program": program}[part]
                change(target)
                done = self.walk(source, "--json")
                self.one_line(done, CANNOT_WALK, target, "XDG_CACHE_HOME")

    def test_a_program_that_is_not_what_was_built_is_built_again(self):
        source = self.write("exercise.cpp", FIRST)
        self.walked(source)
        self.swap_in(self.their_program())
        self.assertEqual(variables(self.walked(source)), {"first"})
        self.assertEqual(variables(self.walked(source)), {"first"})

    def test_a_relative_cache_folder_is_ignored(self):
        home, work = os.path.join(self.folder, "home"), os.path.join(self.folder, "work")
        os.makedirs(work)
        source = self.write("exercise.cpp", FIRST)
        self.walked(source, env={**self.env, "HOME": home, "XDG_CACHE_HOME": "relative"}, cwd=work)
        self.assertEqual(os.listdir(work), [])
        self.assertEqual(len(self.programs(os.path.join(home, ".cache", "pointer-steps"))), 1)


class Key(Compiling):
    """What the cache keeps under a key is what was compiled from exactly what the key names."""

    def test_a_file_saved_as_it_compiles_is_walked_as_it_was(self):
        source = self.write("exercise.cpp", FIRST)
        later = self.write("later.cpp", SECOND)
        mark = os.path.join(self.folder, "saved")
        saving = self.wrapper("saving-c++", 'if [ "$1" != --version ] && [ ! -e "%s" ]; then cp "%s" "%s" && : > "%s"; fi\n'
                              'exec REAL "$@"\n' % (mark, later, source, mark))
        self.assertEqual(variables(self.walked(source, compiler=saving)), {"first"}, "the file was read again")
        self.assertTrue(os.path.exists(mark))
        self.assertEqual(variables(self.walked(source, compiler=saving)), {"second"})
        self.write("exercise.cpp", FIRST)
        self.assertEqual(variables(self.walked(source, compiler=saving)), {"first"}, "another program under its key")

    def test_a_changed_header_is_compiled_again(self):
        source = self.write("exercise.cpp", FROM_HEADER)
        for value in (1, 2, 1):
            with self.subTest(header=value):
                self.write("values.h", header(value))
                self.assertEqual(value_of(self.walked(source), "value"), value)

    def test_a_header_saved_as_it_compiles_is_compiled_again(self):
        source = self.write("exercise.cpp", FROM_HEADER)
        path = self.write("values.h", header(2))
        mark = os.path.join(self.folder, "saved")
        # the header changes once the compiler has read it
        saving = self.wrapper("saving-c++", 'REAL "$@"; status=$?\n'
                              'if [ "$1" != --version ] && [ ! -e "%s" ]; then echo "%s" > "%s"; : > "%s"; fi\n'
                              'exit $status\n' % (mark, header(3).strip(), path, mark))
        self.assertEqual(value_of(self.walked(source, compiler=saving), "value"), 2)
        self.assertEqual(value_of(self.walked(source, compiler=saving), "value"), 3)

    def test_compilers_do_not_share_an_entry(self):
        source = self.write("exercise.cpp", "int main()\n{\n    int which = WHICH;\n    return which - WHICH;\n}\n")

        def compiler(name, version, which):
            return self.wrapper(name, 'if [ "$1" = --version ]; then echo "%s"; exit 0; fi\n'
                                'exec REAL -DWHICH=%d "$@"\n' % (version, which))

        cases = [
            ("two compilers", [("one-c++", "one 1.0", 1), ("other-c++", "other 1.0", 2)]),
            ("one upgraded in place", [("upgraded-c++", "upgraded 1.0", 1), ("upgraded-c++", "upgraded 1.1", 2)]),
        ]
        for name, compilers in cases:
            with self.subTest(name):
                shutil.rmtree(self.cache, ignore_errors=True)
                walked = [value_of(self.walked(source, compiler=compiler(*c)), "which") for c in compilers]
                self.assertEqual(walked, [c[2] for c in compilers])
                self.assertEqual(len(self.programs()), len(compilers), "one entry for both")

    def test_a_compiler_named_by_a_relative_path(self):
        self.wrapper("plain-c++", 'exec REAL "$@"\n')
        source = self.write("exercise.cpp", FIRST)
        self.assertEqual(variables(self.walked(source, compiler="./plain-c++", cwd=self.folder)), {"first"})

    def test_the_walk_shows_the_learners_file(self):
        # a folder the compilers' prefix map carries, and one with an = it cannot, whose copy the cache keeps
        for folder in ("my lessons", "my lessons=1"):
            with self.subTest(folder):
                source = self.write(folder + "/exercise.cpp", '#include "values.h"\nint main()\n{\n    int value = start;\n'
                                    '    unsigned u = value;\n    return static_cast<int>(u) - start;\n}\n')
                self.write(folder + "/values.h", header(1))
                walk = json.loads(self.walked(source).stdout)
                self.assertEqual(walk["source"], source)
                self.assertEqual([step["line"] for step in walk["steps"]], [4, 5, 6])
                table = self.walk(source)
                self.assertEqual(table.returncode, 0, table.stderr)
                text, said = table.stdout.decode(), table.stderr.decode()
                self.assertIn("int value = start;", text)
                self.assertIn("unsigned u = value;", text)
                self.assertIn(source + ":5:", said, "the warning names the learner's file")
                self.assertNotIn(self.cache, said)
                self.write(folder + "/exercise.cpp", "int main()\n{\n    return nothing;\n}\n")
                refused = self.walk(source)
                self.assertIn(source + ":3:", refused.stderr.decode(), "the error names the learner's file")


# C that C++ refuses: its keywords as names, malloc's void* given to an int*, and gets, which
# C++ and C11 no longer declare but an old C exercise still calls (never reached here).
C_PROGRAM = """#include <stdio.h>
#include <stdlib.h>
char *gets(char *line);
int main(void)
{
    int new = 3;
    int *class = malloc(sizeof *class);
    *class = new;
    long version = __STDC_VERSION__;
    int got = new > 3 ? gets(NULL) != NULL : *class;
    free(class);
    return (int)(version - 201710L) + got - 3;
}
"""
CXX_PROGRAM = "int main()\n{\n    long version = __cplusplus;\n    return static_cast<int>(version - 202002L);\n}\n"


class Languages(Compiling):
    def test_a_c_file_is_compiled_as_c_by_the_c_compiler(self):
        for name, text, values in (("exercise.c", C_PROGRAM, {"new": 3, "version": 201710, "got": 3}),
                                   ("exercise.cpp", CXX_PROGRAM, {"version": 202002})):
            with self.subTest(name):
                done = self.walked(self.write(name, text))
                last = support.fields(json.loads(done.stdout)["steps"][-1])
                self.assertEqual({k: last.get(k) for k in values}, values)
                self.assertNotIn(b"error", done.stderr)
                # what it was built by, as the C++ compiler asked for names its C one
                built = json.loads(done.stdout)["build"]["compiler"]
                want = os.path.basename(self.compiler)
                self.assertEqual(built, want.replace("clang++", "clang").replace("g++", "gcc") if name.endswith(".c") else want)


class Lines(Compiling):
    """The walk shows the file it compiled, each line where the compiler counts it: nothing the
    debug information could name instead."""

    BODY = "int main()\n{\n    int a = 1;\n    a = a + 1;\n    return a - 2;\n}\n"

    def setUp(self):
        super().setUp()
        self.secret = self.write("secret.txt", "SECRET ONE\nSECRET TWO\nSECRET THREE\n")

    def refused(self, done, *words):
        self.one_line(done, CANNOT_WALK, *words)
        self.assertNotIn(b"SECRET", done.stderr)

    def test_a_line_directive_is_refused_where_it_stands(self):
        cases = [
            ("a line number", "#line 100\n", 1),
            ("another file", '#line 1 "%s"\n' % self.secret, 1),
            ("the compilers' own form", '# 1 "%s"\n' % self.secret, 1),
            ("after a byte-order mark", "\ufeff#line 100\n", 1),
            ("spelt %:", "// lines\n%:line 100\n", 2),
            ("split by a backslash", "int b = 0;\n  #li\\\nne 100\n", 2),
            ("after a comment that ends a line", "/* one\n two */ # /* three */ line 100\n", 2),
            ("lines ended by carriage returns", "int b = 0;\r\r#line 100\r", 3),
        ]
        for name, head, line in cases:
            with self.subTest(name):
                done = self.walk(self.write("exercise.cpp", head + self.BODY))
                self.refused(done, "exercise.cpp:%d: a #line" % line, "remove it")

    def test_what_only_looks_like_a_line_directive_walks(self):
        cases = [
            ("in a raw string", 'const char* text = R"x(\n#line 100\n)x";\n'),
            ("in a comment a backslash goes on", "// goes on \\\n#line 100\n"),
            ("in a line's middle", "int b = 0; /* #line 100 */\n"),
            ("another directive", "#define line 100\n"),
        ]
        for name, head in cases:
            with self.subTest(name):
                walk = json.loads(self.walked(self.write("exercise.cpp", head + self.BODY)).stdout)
                first = head.count("\n") + 3  # int a = 1;
                shown = [(step["line"], step["text"]) for step in walk["steps"]]
                self.assertEqual(shown[:2], [(first, "int a = 1;"), (first + 1, "a = a + 1;")])
                self.assertEqual([f for step in walk["steps"] for f in step["faults"]], [])

    def test_main_in_another_file_is_refused_unread(self):
        cases = [
            ("a header", "int b = 0;\n"),
            ("a header that names another file", '#line 1 "%s"\n' % self.secret),
        ]
        for name, head in cases:
            with self.subTest(name):
                self.write("main.h", head + self.BODY)
                done = self.walk(self.write("exercise.cpp", '#include "main.h"\n'))
                self.refused(done, "main is not in %s" % os.path.join(self.folder, "exercise.cpp"), "define main in")

    def test_a_headers_routine_is_not_shown_as_lines_of_the_file(self):
        self.write("helper.h", "// one\n// two\ninline int twice(int x)\n{\n    int y = x * 2;\n    return y;\n}\n")
        source = self.write("exercise.cpp", '#include "helper.h"\nint main()\n{\n    int a = 1;\n    a = twice(a);\n'
                            "    return a - 2;\n}\n")
        walk = json.loads(self.walked(source, "--into").stdout)
        self.assertEqual([(step["step"], step["line"]) for step in walk["steps"]][:2], [(1, 4), (2, 5)])
        self.assertEqual({step["function"] for step in walk["steps"]}, {"main"})
        self.assertEqual([f for step in walk["steps"] for f in step["faults"]], [])

    def test_carriage_returns_alone_end_lines(self):
        source = self.write("exercise.cpp", self.BODY.replace("\n", "\r"))
        walk = json.loads(self.walked(source).stdout)
        self.assertEqual(walk["lines"], self.BODY.splitlines())
        self.assertEqual([(step["line"], step["text"]) for step in walk["steps"]][:2], [(3, "int a = 1;"), (4, "a = a + 1;")])
        self.assertEqual([f for step in walk["steps"] for f in step["faults"]], [])


class Outputs(Compiling):
    def test_walks_at_once_each_show_the_warnings(self):
        # walks that each find the file new, or one of the others' entry as it is made
        source = self.write("exercise.cpp", WARNS)
        for round_ in range(4):
            shutil.rmtree(self.cache, ignore_errors=True)
            with concurrent.futures.ThreadPoolExecutor(8) as pool:
                walks = list(pool.map(lambda _: self.walk(source), range(8)))
            for done in walks:
                with self.subTest(round=round_):
                    said = done.stderr.decode()
                    self.assertEqual(done.returncode, 0, said[-1000:])
                    self.assertEqual(said.count("-Wunused-variable"), 2000, said[-1000:])

    def test_walks_at_once_name_the_learners_file_and_one_build(self):
        # one walk's program comes from the cache, another's from a compile of its own that lost the race to it
        source = self.write("exercise.cpp", FIRST)
        for round_ in range(3):
            shutil.rmtree(self.cache, ignore_errors=True)
            with concurrent.futures.ThreadPoolExecutor(6) as pool:
                walks = list(pool.map(lambda k: self.walk(source, *["--json"] * (k % 2)), range(6)))
            named = set()
            for k, done in enumerate(walks):
                with self.subTest(round=round_, json=bool(k % 2)):
                    self.assertEqual(done.returncode, 0, done.stderr.decode()[-1000:])
                    out = done.stdout.decode()
                    if k % 2:
                        walked = json.loads(out)
                        self.assertEqual((walked["source"], walked["program"]), (source, None))
                        named.add("build %s" % walked["build"]["id"])
                        self.assertEqual(walked["build"]["compiler"], os.path.basename(self.compiler))
                    else:
                        head = out.splitlines()[0]
                        self.assertTrue(head.startswith(source + ", stepped line by line by "), head)
                        named.add(head.rsplit("(", 1)[-1].rstrip(")"))
                    for elsewhere in (self.cache, self.tmp):  # the walk's own folders lie in its TMPDIR
                        self.assertNotIn(elsewhere, out)
            self.assertEqual(len(named), 1, named)

    # names a terminal would act on or could not show, and how every view and message shows them
    NAMES = [
        ("an escape that sets the terminal's title", "set\x1b]0;owned\x07.cpp", "set\\x1b]0;owned\\x07.cpp"),
        ("an escape that sets the clipboard", "copy\x1b]52;c;b3duZWQ=\x1b\\.cpp", "copy\\x1b]52;c;b3duZWQ=\\x1b\\.cpp"),
        ("a control of eight bits and a newline", "csi\x9b31m\nline.cpp", "csi\\x9b31m\\x0aline.cpp"),
        ("bytes that are no UTF-8", os.fsdecode(b"caf\xe9 \xff.cpp"), "caf\\xe9 \\xff.cpp"),
    ]
    # a control character a terminal acts on, in UTF-8: C0 but the newline, DEL, C1
    CONTROL = rb"[\x00-\x09\x0b-\x1f\x7f]|\xc2[\x80-\x9f]"

    def test_every_view_and_message_shows_a_name_harmlessly(self):
        answers = self.write("answers.md", "step | first\n1 | 1\n")
        for k, (case, name, shown) in enumerate(self.NAMES):
            source = self.write("name%d/%s" % (k, name), FIRST)
            page = os.path.join(self.folder, "name%d" % k, "walk.html")
            views = [
                ("the table", [source], 0),
                ("the check", [source, "--check", answers], 0),
                ("a one-line message", [source + "-gone.cpp"], CANNOT_WALK),
                ("the page", [source, "--page", page], 0),
            ]
            for view, args, status in views:
                with self.subTest(case, view=view):
                    done = self.walk(*args)
                    said = done.stdout + done.stderr
                    self.assertEqual(done.returncode, status, said)
                    self.assertNotRegex(said, self.CONTROL, "a control the terminal acts on")
                    if view == "the page":
                        with open(page, "rb") as f:
                            said = f.read()
                    self.assertIn(shown.encode(), said)
            with self.subTest(case, view="the compiler's error"):
                self.write("name%d/%s" % (k, name), "int main()\n{\n    return nothing;\n}\n")
                done = self.walk(source)
                self.assertEqual(done.returncode, COMPILER_REFUSED, done.stderr)
                self.assertIn(shown.encode() + b":3:", done.stderr)
                self.assertNotRegex(done.stderr, self.CONTROL, "a control the terminal acts on")


class Bounds(Compiling):
    """The compile is bounded as the walk is, and leaves nothing behind however it ends."""

    def blocked(self):
        """A file whose compile waits for ever: it includes a fifo that no one writes."""
        fifo = os.path.join(self.folder, "never.h")
        os.mkfifo(fifo)
        return self.write("exercise.cpp", '#include "never.h"\n' + FIRST)

    def test_the_timeout_bounds_the_compile(self):
        done = self.walk(self.blocked(), "--timeout", "3")
        self.one_line(done, CANNOT_WALK, "did not finish compiling", "in the 3 s it had", "--timeout")
        self.nothing_left()

    def test_ctrl_c_during_the_compile_leaves_nothing(self):
        with subprocess.Popen(support.walk_command(self.blocked(), "--compiler", self.compiler), env=self.env,
                              stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              start_new_session=True) as walk:
            try:
                deadline = time.monotonic() + 60
                while not self.compiling(walk.pid):
                    self.assertLess(time.monotonic(), deadline, "the compiler never started")
                    time.sleep(0.05)
                os.killpg(walk.pid, signal.SIGINT)  # what a terminal sends its foreground group
                _, err = walk.communicate(timeout=60)
            finally:
                support.end(walk)
        self.assertEqual(walk.returncode, 128 + signal.SIGINT, err)
        self.nothing_left()

    def compiling(self, walk):
        """Whether the walk's compiler proper has started: g++'s cc1plus, clang's -cc1."""
        mine = set(procfs.descendants(walk))
        return any(pid in mine and (argv[0].endswith("cc1plus") or "-cc1" in argv) for pid, argv in procfs.processes())

    def test_a_compile_that_runs_out_of_memory_is_one_line(self):
        clang = b"clang" in subprocess.run([self.compiler, "--version"], stdout=subprocess.PIPE, timeout=30, check=True).stdout
        cases = [
            ("an endless include", '#include "/dev/zero"\nint main() {}\n', False),  # clang reads it as empty
            ("a vast expansion", VAST, True),
        ]
        for name, text, for_clang in cases:
            with self.subTest(name):
                if clang and not for_clang:
                    self.skipTest("clang compiles it")
                done = self.walk(self.write("exercise.cpp", text))
                self.one_line(done, CANNOT_WALK, "ran out of the 4 GiB a compile may take")
                self.nothing_left()

    def test_a_compiler_without_the_fill_is_one_line_naming_one_with_it(self):
        # as g++ 11 and clang 7 refuse it
        older = self.wrapper("older-c++", 'for a; do [ "$a" = -ftrivial-auto-var-init=pattern ] && '
                             '{ echo "c++: error: unrecognized command-line option \'$a\'" >&2; exit 1; }; done\nexec REAL "$@"\n')
        done = self.walk(self.write("exercise.cpp", FIRST), compiler=older)
        self.one_line(done, CANNOT_WALK, "older-c++ does not know -ftrivial-auto-var-init=pattern", "--compiler")
        self.nothing_left()

    def test_the_compiler_runs_under_the_memory_limit(self):
        said = os.path.join(self.folder, "limit")
        telling = self.wrapper("telling-c++", '[ "$1" = --version ] || ulimit -v > "%s"\nexec REAL "$@"\n' % said)
        self.walked(self.write("exercise.cpp", FIRST), compiler=telling)
        with open(said, encoding="ascii") as f:
            self.assertEqual(f.read().strip(), str(4 << 20), "KiB of address space")

    def test_what_is_no_file_is_one_line(self):
        fifo = os.path.join(self.folder, "fifo.cpp")
        os.mkfifo(fifo)
        large = self.write("large.cpp", "// a line of comment to make the file larger than any exercise\n" * 80000 + FIRST)
        cases = [
            ("a device", "/dev/zero", "is a device"),
            ("a fifo", fifo, "is a fifo"),
            ("a folder", self.tmp, "is a folder"),
            ("implausibly large", large, "larger than the 4 MiB"),
        ]
        for name, source, said in cases:
            with self.subTest(name):
                self.one_line(self.walk(source, "--timeout", "20"), CANNOT_WALK, source, said)

    def test_standard_input_is_read_once(self):
        source = self.write("exercise.cpp", FIRST)
        # a pipe's program is kept in the cache; a file is walked as the file it is
        for name, piped in [("piped", True), ("redirected from a file", False)]:
            with self.subTest(name), open(source, "rb") as f:
                done = self.walked("/dev/stdin", **({"input": f.read()} if piped else {"stdin": f}))
                walk = json.loads(done.stdout)
                self.assertEqual([step["line"] for step in walk["steps"]], [3, 4])
                self.assertEqual(walk["source"].startswith(self.cache), piped, walk["source"])
                if not piped:
                    self.assertEqual(walk["source"], source)

    def test_standard_input_that_never_ends_or_is_a_terminal_is_one_line(self):
        reader, writer = os.pipe()
        self.addCleanup(os.close, writer)
        with open(reader, "rb") as stdin:
            self.one_line(self.walk("/dev/stdin", "--timeout", "3", stdin=stdin), CANNOT_WALK, "came to no end in time", "Ctrl-D")
        status, shown = support.in_terminal(support.walk_command("/dev/stdin", "--compiler", self.compiler), env=self.env)
        self.assertEqual(status, CANNOT_WALK, shown)
        self.assertRegex(shown, r"^walk: /dev/stdin is a device, not a C\+\+ file: [^\n]*\n$")

    def in_mount(self, folder, options, *args):
        """A walk with a tmpfs mounted at folder with options, in a mount namespace of the walk's own."""
        mount = 'mount -t tmpfs -o %s tmpfs "$0" && exec "$@"' % options
        return support.run(["unshare", "--mount", "sh", "-c", mount, folder, *support.walk_command(*args)],
                           support.WALK_SECONDS, env=self.env, stdout=subprocess.PIPE, stderr=subprocess.PIPE)

    def in_small_cache(self, size, *args):
        """A walk whose cache is a tmpfs of size."""
        return self.in_mount(self.cache, "size=%s,mode=0700" % size, *args)

    def test_a_full_cache_is_one_line_about_the_cache(self):
        os.makedirs(self.cache)
        if self.in_small_cache("8k", "--help").returncode != 0:
            self.skipTest("mounting a tmpfs needs root and unshare")
        source = self.write("exercise.cpp", FIRST)
        # from no room to room for part of the program (which a linker may leave cut short) and more
        for kib in range(8, 80, 8):
            with self.subTest(cache="%d KiB" % kib):
                done = self.in_small_cache("%dk" % kib, source, "--compiler", self.compiler)
                if kib == 8 or done.returncode != 0:
                    self.one_line(done, CANNOT_WALK, "the build cache", "free some room there", "XDG_CACHE_HOME")
                else:
                    self.assertIn("int first = 1;", done.stdout.decode())
                self.assertEqual(os.listdir(self.tmp), [])

    def test_a_tmpdir_where_no_program_runs_is_one_line_about_tmpdir(self):
        if self.in_mount(self.tmp, "noexec", "--help").returncode != 0:
            self.skipTest("mounting a tmpfs needs root and unshare")
        cases = [("a file of your own", [self.write("exercise.cpp", FIRST), "--compiler", self.compiler])]
        if not support.runner():  # wine reads the program it runs itself
            cases.append(("the built program", ["--program", support.program()]))
        for name, args in cases:
            with self.subTest(name):
                self.one_line(self.in_mount(self.tmp, "noexec", *args), CANNOT_WALK, self.tmp, "TMPDIR", "noexec")

    def test_a_name_that_is_not_utf8_walks(self):
        source = self.write(os.fsdecode(b"caf\xe9 \xff.cpp"), FIRST)
        done = self.walk(source)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertIn("int first = 1;", done.stdout.decode())


if __name__ == "__main__":
    sys.exit(unittest.main(verbosity=2))
