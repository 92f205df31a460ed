"""The compile unit's producer, read from the DWARF of each version the build's
compiler writes (walk/debuggers/lldb/dwarf.py, what the walk under lldb reads), against what
gdb reads; and the walk under lldb telling the optimised build from it."""

import os
import shutil
import struct
import subprocess
import sys
import unittest

import support

from walk.debuggers.lldb import dwarf
from walk.system.process import CANNOT_WALK

VERSIONS = (2, 3, 4, 5)  # tests/CMakeLists.txt builds one program each
SHF_COMPRESSED = 0x800
# What each compiler writes in DW_AT_producer of a unit built with -O2 -gdwarf-N.
RECORDED = {
    "GNU": lambda version: [r"^GNU C\+\+20 ", r"\s-gdwarf-%d\s" % version, r"\s-O2(\s|$)"],
    "Clang": lambda version: [r"clang version \d+"],
}


def program(version):
    return os.path.join(os.environ["DWARF_PROGRAMS"], "dwarf_%d" % version)


def debug_sections(path):
    """The .debug_* sections of an ELF file by name, without the dot, as the lldb driver hands them on."""
    with open(path, "rb") as f:
        data = f.read()
    wide = data[4] == 2  # ELFCLASS64
    if wide:
        (shoff,) = struct.unpack_from("<Q", data, 0x28)
        shentsize, shnum, shstrndx = struct.unpack_from("<HHH", data, 0x3A)
    else:
        (shoff,) = struct.unpack_from("<I", data, 0x20)
        shentsize, shnum, shstrndx = struct.unpack_from("<HHH", data, 0x2E)

    def header(index):
        """(name's offset, flags, offset, size) of a section."""
        name, _, flags, _, offset, size = struct.unpack_from("<IIQQQQ" if wide else "<IIIIII", data, shoff + index * shentsize)
        return name, flags, offset, size

    names = header(shstrndx)[2]
    found = {}
    for index in range(shnum):
        name, flags, offset, size = header(index)
        title = data[names + name:data.index(b"\0", names + name)].decode()
        if title.startswith(".debug_"):
            if flags & SHF_COMPRESSED:
                raise AssertionError("%s of %s is compressed, which lldb would hand on as it is" % (title, path))
            found[title[1:]] = data[offset:offset + size]
    return found


def unit_version(info):
    """The DWARF version of the first unit's header."""
    (length,) = struct.unpack_from("<I", info, 0)
    return struct.unpack_from("<H", info, 12 if length == 0xFFFFFFFF else 4)[0]


def gdb_producer(path):
    done = support.run(["gdb", "-nx", "-batch", "-ex", 'python print(gdb.lookup_global_symbol("main").symtab.producer)', path],
                       60, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    assert done.returncode == 0, done.stderr
    return done.stdout.strip()


class Producer(unittest.TestCase):
    def test_each_version_read_as_gdb_reads_it(self):
        for version in VERSIONS:
            with self.subTest(version=version):
                sections = debug_sections(program(version))
                self.assertEqual(unit_version(sections["debug_info"]), version, "the build did not write this version")
                producer = dwarf.producer_of(sections, os.environ["SOURCE"])
                self.assertEqual(producer, gdb_producer(program(version)))
                for pattern in RECORDED[os.environ["COMPILER"]](version):
                    self.assertRegex(producer, pattern)

    @unittest.skipUnless(shutil.which("lldb"), "needs lldb")
    @unittest.skipUnless(os.environ["COMPILER"] == "GNU", "clang records no flags: the walk cannot tell -O2 from them")
    def test_the_walk_under_lldb_tells_an_optimised_build_from_it(self):
        for version in VERSIONS:
            with self.subTest(version=version):
                done = support.run_walk("--program", program(version), debugger_name="lldb")
                self.assertEqual((done.returncode, done.stdout), (CANNOT_WALK, ""), done.stderr)
                self.assertEqual(done.stderr.splitlines(), [
                    "walk: its compile unit records -O2: the program was built with optimisation; "
                    "build it with -O0 (cmake --workflow --preset debug)"])


if __name__ == "__main__":
    sys.exit(unittest.main(verbosity=2))
