"""The Windows build as Windows will load it: a 32-bit console program needing only system DLLs."""

import os
import re
import subprocess
import sys
import unittest

import support

# DLLs every Windows installation ships; the compiler's run time must not add to them.
SYSTEM_DLLS = {"kernel32.dll", "msvcrt.dll", "user32.dll", "advapi32.dll", "ntdll.dll", "ucrtbase.dll"}


class Executable(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        done = support.run([os.environ["OBJDUMP"], "-p", "-h", support.program()], 60,
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        assert done.returncode == 0, done.stderr
        cls.headers = done.stdout

    def test_pe32_not_pe32_plus(self):
        self.assertRegex(self.headers, r"Magic\s+010b\s+\(PE32\)")

    def test_console_subsystem(self):
        self.assertRegex(self.headers, r"Subsystem\s+00000003\s+\(Windows CUI\)")

    def test_debug_information_present(self):
        sections = set(re.findall(r"^\s*\d+\s+(\.\S+)", self.headers, re.M))
        self.assertTrue({".debug_info", ".debug_line"} <= sections, sorted(sections))

    def test_imports_only_system_dlls(self):
        imports = {name.lower() for name in re.findall(r"DLL Name: (\S+)", self.headers)}
        self.assertTrue(imports, "no import table found")
        self.assertLessEqual(imports, SYSTEM_DLLS)


if __name__ == "__main__":
    sys.exit(unittest.main(verbosity=2))
