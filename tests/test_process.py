"""The process as the system sees it: status 0, silent, and touching no file."""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

import support

ODD_ARGUMENTS = ["", "-", "--help", "-h", "%s%n%x", "\u00fcn\u00efc\u00f6d\u00e9", "a\nb", "x" * 10000]


def closing(*fds):
    def close():
        for fd in fds:
            os.close(fd)
    return close


class Silence(unittest.TestCase):
    """Exit status 0 and nothing on standard output or error, whatever it is given."""

    def run_program(self, args=(), **how):
        if "stdout" not in how and "preexec_fn" not in how:
            how.update(stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        if "env" in how:
            how["env"] = {**how["env"], **support.runner_environment()}
        # Files, not pipes: wine's services would hold a pipe open after the program ends.
        files = {k: tempfile.TemporaryFile() for k in ("stdout", "stderr") if how.get(k) is subprocess.PIPE}
        how.update(files)
        try:
            done = support.run([*support.runner(), support.program(), *args], 120, **how)
            for k, f in files.items():
                f.seek(0)
                setattr(done, k, f.read())
        finally:
            for f in files.values():
                f.close()
        return done

    def assert_silent_success(self, done):
        self.assertEqual(done.returncode, 0)
        self.assertIn(done.stdout, (None, b""))
        self.assertIn(done.stderr, (None, b""))

    def test_arguments(self):
        cases = {
            "none": [],
            "odd": ODD_ARGUMENTS,
            # a Windows command line holds at most 32767 characters
            "many": ["arg%d" % k for k in range(2000 if support.runner() else 5000)],
        }
        for name, args in cases.items():
            with self.subTest(name):
                self.assert_silent_success(self.run_program(args))

    def test_empty_environment(self):
        self.assert_silent_success(self.run_program(env={}))

    def test_standard_input_with_data(self):
        self.assert_silent_success(self.run_program(input=b"1 2 3\n" * 1000, stdin=None))

    def test_closed_streams(self):
        cases = {
            "stdin": (0,),
            "stdout": (1,),
            "stderr": (2,),
            "all three": (0, 1, 2),
        }
        for name, fds in cases.items():
            with self.subTest(name):
                out = None if 1 in fds else subprocess.PIPE
                err = None if 2 in fds else subprocess.PIPE
                done = self.run_program(stdin=None, stdout=out, stderr=err, preexec_fn=closing(*fds))
                self.assert_silent_success(done)

    def test_output_on_a_full_device(self):
        with open("/dev/full", "wb") as full:
            self.assert_silent_success(self.run_program(stdout=full, stderr=full))


# What the compiler and the run time's start-up need of the program's own
# code: the PIC base on 32-bit x86, and mingw's call that runs constructors.
OBJECT_MAY_NEED = {"_GLOBAL_OFFSET_TABLE_", "___main"}
# What a glibc program imports for its start-up and exit alone; the weak ones
# are the run time's own hooks, left unresolved when unused.
PROGRAM_MAY_IMPORT = {"__libc_start_main", "__cxa_finalize", "__gmon_start__",
                      "_ITM_deregisterTMCloneTable", "_ITM_registerTMCloneTable"}


class Imports(unittest.TestCase):
    """The program's own code calls no library function: nothing but the run time's start-up and exit."""

    def undefined(self, *args):
        done = support.run([os.environ["NM"], "--undefined-only", *args], 60,
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.assertEqual(done.returncode, 0, done.stderr)
        return {line.split()[-1].split("@")[0] for line in done.stdout.splitlines() if line.strip()}

    def test_the_object_needs_no_library(self):
        for path in os.environ["PROGRAM_OBJECTS"].split(os.pathsep):
            with self.subTest(os.path.basename(path)):
                self.assertLessEqual(self.undefined(path), OBJECT_MAY_NEED)

    @unittest.skipIf(support.runner(), "a static Windows run time imports for itself; its object is checked")
    def test_the_program_imports_only_start_up_and_exit(self):
        self.assertLessEqual(self.undefined("--dynamic", support.program()), PROGRAM_MAY_IMPORT)


class NoFiles(unittest.TestCase):
    """Once main is entered, the only system call the process makes is its exit."""

    def test_only_exit_after_main(self):
        gdb = shutil.which("gdb")
        self.assertIsNotNone(gdb, "gdb is needed to watch the program's system calls")
        command = [gdb, "-nx", "-q", "-batch", "-ex", "set startup-with-shell off", "-ex", "break main", "-ex", "run",
                   "-ex", "catch syscall"] + ["-ex", "continue"] * 20 + [support.program()]
        done = support.run(command, 120, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        calls = re.findall(r"call to syscall (\w+)", done.stdout)
        self.assertIn("exited normally", done.stdout, done.stdout + done.stderr)
        self.assertEqual(set(calls), {"exit_group"}, "system calls after main: %s" % calls)


if __name__ == "__main__":
    sys.exit(unittest.main(verbosity=2))
