"""The walk given awkward input and awkward places to write: each a walk or
one line naming the fix, never a traceback."""

import json
import os
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

import support

from walk.system import procfs
from walk.system.process import CANNOT_WALK, USAGE
from walk.debuggers.gdb import wine

NATIVE = not support.runner()
DEADLINE = 180
NOBODY = 65534


def run(command, env=None, **how):
    """(status, output, errors) of a walk, ended with all it started at the deadline."""
    how.setdefault("stdout", subprocess.PIPE)
    how.setdefault("stderr", subprocess.PIPE)
    done = support.run(command, DEADLINE, env=env, **how)
    return done.returncode, (done.stdout or b"").decode(errors="replace"), (done.stderr or b"").decode(errors="replace")


def as_nobody():
    """Run as nobody, without root's groups (preexec_fn)."""
    os.setgroups([])
    os.setgid(NOBODY)
    os.setuid(NOBODY)


def one_line(test, err, fix):
    lines = err.splitlines()
    test.assertEqual(len(lines), 1, err)
    test.assertIn(fix, lines[0])
    test.assertNotIn("Traceback", err)


class Folder(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="walk-input-")
        self.addCleanup(shutil.rmtree, self.tmp, True)

    def file(self, name, content, mode=0o755):
        path = os.path.join(self.tmp, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(content)
        os.chmod(path, mode)
        return path

    def copy_of_program(self, folder):
        path = os.path.join(self.tmp, folder, os.path.basename(support.program()))
        os.makedirs(os.path.dirname(path), exist_ok=True)
        shutil.copy2(support.program(), path)
        return path

    def build(self, folder, source_change=None):
        """main.cpp built with debug information in a folder of its own, its source beside it."""
        folder = os.path.join(os.fsencode(self.tmp), folder)
        os.makedirs(folder)
        source = os.path.join(folder, b"main.cpp")
        with open(os.path.join(os.path.dirname(support.HERE), "main.cpp"), "rb") as f:
            text = f.read()
        with open(source, "wb") as f:
            f.write(source_change(text) if source_change else text)
        program = os.path.join(folder, b"main")
        subprocess.run(["c++", "-g", "-O0", "-std=c++20", "-o", program, source], check=True, timeout=DEADLINE)
        return program, source


class BadInput(Folder):
    def test_each_names_its_fix(self):
        not_built = "is not a built program"
        cases = [
            ("a folder", lambda: self.tmp, "is a folder"),
            ("an empty name", lambda: "", "--program is empty"),
            ("an empty file", lambda: self.file("empty", b""), not_built),
            ("a text file", lambda: self.file("notes.txt", b"int main() {}\n", 0o644), not_built),
            ("a shell script", lambda: self.file("main", b"#!/bin/sh\necho main\n"), not_built),
            ("a two-byte MZ file", lambda: self.file("main.exe", b"MZ"), not_built),
            ("a program without main: /bin/true", lambda: shutil.which("true"), "cmake --workflow --preset debug"),
        ]
        if NATIVE:
            cases.append(("a stripped build", self.stripped, "cmake --workflow --preset debug"))
        for name, program, fix in cases:
            with self.subTest(name):
                for extra in ([], ["--json"]):
                    status, out, err = run(support.walk_command("--program", program(), *extra))
                    self.assertNotEqual(status, 0)
                    self.assertEqual(out, "", "a half-printed walk")
                    one_line(self, err, fix)

    def test_an_empty_value_is_one_line_naming_its_fix(self):
        # an empty value is a variable a script left unset, never a wish for the default
        cases = [
            ("a source", [""], "the name of your own file is empty: name the C++ file to walk"),
            ("--program", ["--program", ""], "--program is empty: name the built program"),
            ("--compiler", ["--compiler", ""], "--compiler is empty: name the compiler"),
            ("--check", ["--check", ""], "--check is empty: name the file of your answers"),
            ("--page", ["--page="], "--page is empty: name the web page to write"),
            ("--pictures", ["--pictures", ""], "--pictures is empty: name the folder to write the pictures into"),
            ("--input", ["--input", ""], "--input is empty: name the file of the program's input"),
        ]
        for name, args, fix in cases:
            with self.subTest(name):
                status, out, err = run(support.walk_command(*args), cwd=self.tmp)
                self.assertEqual((status, out), (USAGE, ""), err)
                one_line(self, err, fix)
                self.assertEqual(os.listdir(self.tmp), [], "written to though empty")

    def test_started_in_a_folder_that_is_gone(self):
        gone = os.path.join(self.tmp, "gone")
        os.mkdir(gone)
        # the shell goes into the folder and removes it, then starts the walk there
        status, out, err = run(["sh", "-c", 'cd "$1" && rmdir "$1" && shift && exec "$@"', "sh", gone,
                                *support.walk_command("--program", support.program())])
        self.assertEqual(status, CANNOT_WALK, err)
        self.assertEqual(out, "")
        one_line(self, err, "start it in one that exists")

    def stripped(self):
        path = self.copy_of_program("stripped")
        subprocess.run(["strip", path], check=True, timeout=DEADLINE)
        return path

    @unittest.skipUnless(os.geteuid() == 0, "needs to run the walk as another user")
    def test_a_program_the_user_cannot_read(self):
        # nobody runs a copy of the walk: the checkout, and this test's own
        # temporary folder, may lie where only their owner may enter
        folder = self.folder_nobody_enters()
        if folder is None:
            self.skipTest("user %d (nobody) may enter neither %s nor /tmp" % (NOBODY, tempfile.gettempdir()))
        walk = os.path.join(folder, "walk", "walk.py")
        shutil.copytree(os.path.dirname(support.WALK), os.path.dirname(walk))
        program = os.path.join(folder, "root's", "main")
        os.mkdir(os.path.dirname(program), 0o755)
        shutil.copy2(support.program(), program)
        os.chmod(program, 0o700)
        # the system's Python: the one on PATH may lie where the other user cannot reach
        command = ["/usr/bin/python3", walk, *support.walk_command("--program", program)[2:]]
        status, out, err = run(command, env={"PATH": os.environ["PATH"], "HOME": folder}, preexec_fn=as_nobody, cwd=folder)
        self.assertEqual((status, out), (CANNOT_WALK, ""), err)
        one_line(self, err, "make it readable")

    def folder_nobody_enters(self):
        """A new folder that nobody may enter, in the temporary folder or else in /tmp; None if neither lets it."""
        for place in dict.fromkeys((tempfile.gettempdir(), "/tmp")):
            folder = tempfile.mkdtemp(prefix="walk-input-nobody-", dir=place)
            self.addCleanup(shutil.rmtree, folder, True)
            os.chmod(folder, 0o755)
            if run(["/usr/bin/test", "-x", folder], preexec_fn=as_nobody)[0] == 0:
                return folder
        return None

    def test_timeout_must_be_seconds_above_zero(self):
        for given in ("nan", "inf", "-inf", "1e308", "0", "-1", "ten"):
            with self.subTest(given):
                status, out, err = run(support.walk_command("--program", support.program(), "--timeout", given))
                self.assertEqual(status, 2, "a usage error: " + err)
                self.assertEqual(out, "")
                self.assertIn("--timeout", err.splitlines()[-1])
                self.assertNotIn("Traceback", err)

    def test_an_input_the_walk_cannot_type_names_its_fix(self):
        held, writer = os.pipe()  # a pipe whose writer never ends it
        self.addCleanup(os.close, writer)
        self.addCleanup(os.close, held)
        cases = [
            ("a pipe that never ends", ["--input", "-", "--timeout", "3"], {"stdin": held}, "came to no end in time"),
            ("more than the walk types", ["--input", self.file("large", b"1\n" * (2 << 20) + b"2", 0o644)], {},
             "larger than the 4 MiB the walk types"),
        ]
        for name, args, how, fix in cases:
            with self.subTest(name):
                status, out, err = run(support.walk_command("--program", support.program(), *args), **how)
                self.assertEqual((status, out), (CANNOT_WALK, ""), err)
                one_line(self, err, fix)

    @unittest.skipUnless(NATIVE, "under wine gdbserver starts first: a native build shows it")
    def test_a_debugger_that_cannot_run_the_walk_names_its_fix(self):
        # each debugger's own words for a Python it lacks, and only its own: gdb is no lldb
        cases = {
            "gdb": [("Python scripting is not supported in this copy of GDB.", "install a gdb built with Python"),
                    ("ModuleNotFoundError: No module named 'six'", "gdb ended without a walk (exit status 1): ModuleNotFoundError")],
            "lldb": [("ModuleNotFoundError: No module named 'lldb'", "lldb cannot load its Python module"),
                     ("ModuleNotFoundError: No module named 'six'", "lldb's Python cannot import six: install it"),
                     ("error: there is no embedded script interpreter in this mode.", "this lldb has no Python support")],
        }
        name = support.debugger()
        site = os.path.dirname(self.file("site/lldb/__init__.py", b"", 0o644))  # what lldb -P names
        env = {**os.environ, "PATH": os.path.join(self.tmp, "bin") + os.pathsep + os.environ["PATH"]}
        for said, fix in cases[name]:
            with self.subTest(said):
                self.file("bin/" + name, ('#!/bin/sh\n[ "$1" = -P ] && { echo %s; exit 0; }\necho %s >&2\nexit 1\n'
                                          % (shlex.quote(os.path.dirname(site)), shlex.quote(said))).encode())
                status, out, err = run(support.walk_command("--program", support.program()), env=env)
                self.assertEqual((status, out), (CANNOT_WALK, ""), err)
                one_line(self, err, fix)

    @unittest.skipUnless(support.debugger() == "lldb", "lldb's own start")
    def test_an_lldb_that_hangs_as_it_starts(self):
        fake = self.file("bin/lldb", b"#!/bin/sh\nexec sleep 600\n")
        env = {**os.environ, "PATH": os.path.dirname(fake) + os.pathsep + os.environ["PATH"]}
        status, out, err = run(support.walk_command("--program", support.program(), "--timeout", "2"), env=env)
        self.assertEqual((status, out), (CANNOT_WALK, ""))
        one_line(self, err, "lldb -P` gave no answer")
        ours = os.path.dirname(fake).encode()
        self.assertEqual([pid for pid, argv in procfs.processes() if argv[:2] == ["sleep", "600"]
                          and any(ours in entry for entry in procfs.environment(pid))], [], "the hung lldb was left running")


class Writing(Folder):
    """Where the walk's output goes: a full device, a closed stream, a reader gone, a locale without UTF-8."""

    def walk(self, *args, **how):
        return run(support.walk_command("--program", support.program(), *args), **how)

    def test_nowhere_to_write(self):
        def closed_stdout():
            os.close(1)

        for form in ([], ["--json"]):
            with self.subTest("a full device", form=form):
                with open("/dev/full", "wb") as full:
                    status, _, err = self.walk(*form, stdout=full)
                self.assertEqual(status, CANNOT_WALK)
                one_line(self, err, "cannot write the walk")
            with self.subTest("standard output closed", form=form):
                status, _, err = self.walk(*form, stdout=None, preexec_fn=closed_stdout)
                self.assertEqual(status, CANNOT_WALK, "a walk written nowhere is no success")
                one_line(self, err, "give the walk somewhere to write")

    def test_a_reader_that_has_gone(self):
        for form in ([], ["--json"]):
            with self.subTest(form=form):
                reader, writer = os.pipe()
                os.close(reader)  # as `| head -1` is gone before a long walk's end
                try:
                    status, _, err = self.walk(*form, stdout=writer)
                finally:
                    os.close(writer)
                self.assertEqual(status, 128 + signal.SIGPIPE, err)
                self.assertEqual(err, "", "a reader that stopped reading needs no message")

    def test_a_locale_without_utf8(self):
        env = {k: v for k, v in os.environ.items() if k not in ("PYTHONIOENCODING", "PYTHONUTF8")}
        env.update(LC_ALL="C", LANG="C", PYTHONUTF8="0")
        status, out, err = self.walk(env=env)
        self.assertEqual(status, 0, err)
        self.assertIn("-: not yet set", out)
        program = self.copy_of_program("caf\u00e9 \u017c\u00f3\u0142w")
        status, out, err = run(support.walk_command("--program", program, "--json"), env=env)
        self.assertEqual(status, 0, err)
        self.assertEqual(json.loads(out)["program"], program)


class Places(Folder):
    """Wherever the program and the walk lie, the walk is the same."""

    @classmethod
    def setUpClass(cls):
        cls.plain = support.walk_json()

    def same_walk(self, command, program=None, env=None):
        status, out, err = run(command, env=env)
        self.assertEqual(status, 0, err)
        walk = json.loads(out)
        self.assertEqual(walk["steps"], self.plain["steps"])
        if program is not None:
            self.assertEqual(walk["program"], program)
        return walk, err

    def test_a_symlink_to_the_program(self):
        link = os.path.join(self.tmp, "link")
        os.symlink(support.program(), link)
        self.same_walk(support.walk_command("--program", link, "--json"), os.path.realpath(support.program()))

    def test_the_walk_through_a_symlink(self):
        link = os.path.join(self.tmp, "walk")
        os.symlink(support.WALK, link)
        # its default program is this project's, wherever it is started from
        options = support.walk_command("--json")[2:]
        self.assertEqual(run([sys.executable, link, *options]), run([sys.executable, support.WALK, *options]))

    def test_a_project_path_with_quotes_and_escapes(self):
        project = os.path.join(self.tmp, "a \"b\" $c \\d `e' f")
        shutil.copytree(os.path.dirname(support.WALK), os.path.join(project, "walk"))
        walk = os.path.join(project, "walk", "walk.py")
        self.same_walk([sys.executable, walk, *support.walk_command("--program", support.program(), "--json")[2:]])

    def test_a_program_under_a_non_ascii_path(self):
        program = self.copy_of_program("\u00fcn\u00efc\u00f6d\u00e9 \u0142\u00f3d\u017a")
        self.same_walk(support.walk_command("--program", program, "--json"), program)

    def test_a_program_replaced_as_the_walk_starts(self):
        program = self.copy_of_program("rebuilt")
        with subprocess.Popen(support.walk_command("--program", program, "--json"), stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE) as proc:
            deadline = time.monotonic() + DEADLINE
            while not procfs.descendants(proc.pid) and proc.poll() is None and time.monotonic() < deadline:
                time.sleep(0.001)
            # as a linker does: the old file goes, a new one takes its name
            os.remove(program)
            shutil.copy2(shutil.which("true"), program)
            out, err = proc.communicate(timeout=DEADLINE)
        self.assertEqual(proc.returncode, 0, err.decode(errors="replace"))
        self.assertEqual(json.loads(out)["steps"], self.plain["steps"])

    @unittest.skipUnless(NATIVE, "builds its own program with the host's compiler")
    def test_paths_and_sources_that_are_not_utf8(self):
        cases = [
            ("a path holding byte 0xff", b"x\xffy", None),
            ("a UTF-8 path", "\u017ar\u00f3d\u0142o".encode(), None),
            ("a source with a Latin-1 comment", b"latin", lambda text: text.replace(b"int main", b"// caf\xe9\nint main", 1)),
        ]
        locales = {"the user's": None, "C, without UTF-8": {**os.environ, "LC_ALL": "C", "PYTHONUTF8": "0"}}
        for name, folder, change in cases:
            program, source = self.build(folder, change)
            for locale, env in locales.items():
                with self.subTest(name, locale=locale):
                    status, out, err = run([os.fsencode(w) for w in support.walk_command("--program", program, "--json")], env=env)
                    self.assertEqual(status, 0, err)
                    walk = json.loads(out)
                    self.assertEqual(os.fsencode(walk["source"]), source)
                    self.assertEqual([support.shown(r) for r in walk["steps"]], [support.shown(r) for r in self.plain["steps"]])

    @unittest.skipUnless(NATIVE, "builds its own program with the host's compiler")
    def test_a_source_newer_than_its_program(self):
        program, source = self.build(b"stale")
        later = time.time() + 60
        os.utime(source, (later, later))
        status, out, err = run(support.walk_command("--program", os.fsdecode(program)))
        self.assertEqual(status, 0, "the walk is still shown: " + err)
        self.assertIn("stepped line by line", out)
        one_line(self, err, "older than its source")
        self.assertIn("rebuild", err)


class Bytecode(Folder):
    """The walk's modules compiled once, into the walk's cache and never into the checkout; a cache
    others could change is refused in one line, and the walk goes on."""

    def walk(self, umask=0o022):
        env = {k: v for k, v in os.environ.items() if k != "PYTHONDONTWRITEBYTECODE"}
        env["XDG_CACHE_HOME"] = os.path.join(self.tmp, "cache")
        return run(support.walk_command("--program", support.program()), env=env, preexec_fn=lambda: os.umask(umask))

    def compiled(self):
        return {name for _, _, files in os.walk(self.bytecode) for name in files}

    @property
    def bytecode(self):
        return os.path.join(self.tmp, "cache", "pointer-steps", "bytecode")

    def test_compiled_into_the_cache_by_the_walk_and_its_debugger(self):
        for _ in range(2):  # compiled, then read
            code, out, err = self.walk(umask=0)
            self.assertEqual((code, err), (0, ""))
            self.assertIn("main returned", out)
        compiled = self.compiled()
        own = {"core", "debugger", "render"} | ({"driver"} if support.debugger() == "lldb" else set())
        self.assertEqual({name for name in own if not any(f.startswith(name + ".") for f in compiled)}, set(), compiled)
        folders = [where for where, _, _ in os.walk(os.path.join(self.tmp, "cache"))]
        self.assertEqual([f for f in folders if os.stat(f).st_mode & 0o077], [], "a folder of the cache others may enter")
        written = [where for where, _, _ in os.walk(os.path.dirname(support.WALK)) if os.path.basename(where) == "__pycache__"]
        self.assertEqual(written, [], "bytecode written into the checkout")

    def test_a_cache_others_could_change_is_refused_in_one_line(self):
        self.assertEqual(self.walk()[0], 0)
        changes = [("others can write it", lambda path: os.chmod(path, 0o777), False),
                   ("another user's", lambda path: os.chown(path, NOBODY, NOBODY), True)]
        for name, change, needs_root in changes:
            with self.subTest(name):
                if needs_root and os.geteuid() != 0:
                    self.skipTest("making a folder another user's needs root")
                shutil.rmtree(self.bytecode)
                os.mkdir(self.bytecode, 0o700)
                change(self.bytecode)
                code, out, err = self.walk()
                self.assertEqual(code, 0, err)
                self.assertIn("main returned", out)
                one_line(self, err, self.bytecode)
                self.assertIn("XDG_CACHE_HOME", err)
                self.assertEqual(self.compiled(), set(), "compiled into a folder it refused")


@unittest.skipIf(NATIVE, "wine's own prefix")
class WinePrefix(Folder):
    def test_a_prefix_of_another_user(self):
        prefix = os.path.join(self.tmp, "prefix")
        os.mkdir(prefix)
        os.chown(prefix, NOBODY, NOBODY)
        status, out, err = run(support.walk_command("--program", support.program()), env={**os.environ, "WINEPREFIX": prefix})
        self.assertEqual((status, out), (CANNOT_WALK, ""))
        one_line(self, err, "not owned by you")

    def test_one_prefix_in_the_cache_wherever_the_program_lies(self):
        cache = os.path.join(self.tmp, "cache")
        program = self.copy_of_program("elsewhere")
        env = {k: v for k, v in os.environ.items() if k != "WINEPREFIX"}
        status, _, err = run(support.walk_command("--program", program), env={**env, "XDG_CACHE_HOME": cache})
        self.assertEqual(status, 0, err)
        self.assertEqual(os.listdir(os.path.dirname(program)), [os.path.basename(program)], "a prefix beside the program")
        self.assertTrue(os.path.isfile(os.path.join(cache, wine.PREFIX_IN_CACHE, "system.reg")), "no prefix in the cache")


if __name__ == "__main__":
    sys.exit(unittest.main(verbosity=2))
