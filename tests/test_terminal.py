"""The program's terminal (walk/system/terminal.py) over a real pseudo-terminal, with a plain process at its
follower end in the program's place: what is written before a mark is in it, input arrives byte for
byte a line a read, every read past the end gets it, a read with line mode off gets what it would from
the file, and output is kept within its bound."""

import os
import select
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

import support  # noqa: F401  (puts walk/ on the path)
from walk.system import terminal  # noqa: E402

# Reads its standard input until it has had `ends` ends of input, and writes what each read returned,
# as hex, one read a line, into the file it is given. Each read asks for the next of `sizes` bytes (the
# last again and again); one of 0 is of 65536 bytes in line mode, any other with line mode off, as a
# program that reads a key at a time does: its settings copied, line mode and echo turned off, and put
# back after the read (a file has none to turn off).
READER = """
import os, sys, termios
ends, out, sizes = int(sys.argv[1]), open(sys.argv[2], "w"), [int(size) for size in sys.argv[3].split(",")]
while ends:
    size = sizes.pop(0) if len(sizes) > 1 else sizes[0]
    try:
        before = termios.tcgetattr(0) if size else None
    except termios.error:
        before = None
    if before:
        keys = list(before)
        keys[3] &= ~(termios.ICANON | termios.ECHO)
        termios.tcsetattr(0, termios.TCSANOW, keys)
    got = os.read(0, size or 65536)
    if before:
        termios.tcsetattr(0, termios.TCSANOW, before)
    out.write(got.hex() + "\\n"); out.flush()
    ends -= not got
"""


def write_all(path, data, seconds=20):
    """Writes as a program would, but fails where it would block for good: a terminal nobody drains."""
    fd = os.open(path, os.O_WRONLY | os.O_NONBLOCK | os.O_NOCTTY)
    try:
        end = time.monotonic() + seconds
        while data:
            if not select.select([], [fd], [], max(end - time.monotonic(), 0))[1]:
                raise AssertionError("the terminal is full and nobody drains it: the program would block")
            data = data[os.write(fd, data):]
    finally:
        os.close(fd)


class Terminal(unittest.TestCase):
    def open(self, data=b"", limit=terminal.OUTPUT_LIMIT):
        self.folder = tempfile.mkdtemp(prefix="terminal-")
        self.addCleanup(shutil.rmtree, self.folder)
        term = self.enterContext(terminal.Terminal(self.folder, data, limit))
        console = terminal.Console(term.request())
        self.addCleanup(console.close)
        return term, console

    def read_by(self, term, ends, sizes="0"):
        """What each read of a process at the terminal got, until it had `ends` ends of input."""
        with open(term.path, "rb+", buffering=0) as tty:
            return self.reads(tty, ends, sizes)

    def reads(self, stdin, ends, sizes):
        log = os.path.join(self.folder, "reads")
        subprocess.run([sys.executable, "-c", READER, str(ends), log, sizes], stdin=stdin, timeout=30, check=True)
        with open(log, encoding="ascii") as f:
            return [bytes.fromhex(line.strip()) for line in f]

    def test_what_was_written_before_a_mark_is_in_it(self):
        term, console = self.open()
        with open(term.path, "wb", buffering=0) as program:
            for k in range(300):
                program.write(b"line %d\n" % k)
                got = console.mark()
                self.assertEqual(got and got["output"], "line %d\n" % k)
        self.assertIsNone(console.mark(), "nothing written since")

    def test_input_arrives_as_it_is_a_line_a_read(self):
        cases = [
            ("lines", b"3\n4\n", [b"3\n", b"4\n"]),
            ("no newline at its end", b"3 4", [b"3 4"]),
            # the keys a terminal acts on (erase, kill, end of input, interrupt, next literal) are data here
            ("control bytes", b"a\x7fb\x15c\x04d\x03e\x16f\x00g\r\n", [b"a\x7fb\x15c\x04d\x03e\x16f\x00g\r\n"]),
            ("a line longer than a terminal's", b"x" * 5000 + b"\n", [b"x" * terminal.PIECE, b"x" * terminal.PIECE, b"x" * 904 + b"\n"]),
            ("an empty line", b"\n\nz\n", [b"\n", b"\n", b"z\n"]),
        ]
        for name, data, reads in cases:
            with self.subTest(name):
                term, console = self.open(data)
                self.assertEqual(self.read_by(term, 1), reads + [b""])
                got = console.mark()
                self.assertEqual(got["input"], data.decode("utf-8", "replace"))
                self.assertTrue(got["end_of_input"])

    def test_every_read_past_the_end_gets_it(self):
        term, console = self.open(b"1\n")
        self.assertEqual(self.read_by(term, 3), [b"1\n", b"", b"", b""])
        self.assertEqual(console.mark(), {"output": "", "input": "1\n", "end_of_input": True, "cut": 0})
        # counted as the next end is typed, which a stop's question makes sure of
        self.assertEqual(term.ends, 3)
        self.assertIsNone(console.mark(), "no read since")

    def test_with_line_mode_off_each_read_gets_what_it_would_from_the_file(self):
        cases = [
            ("a key a read (the usual getch)", b"y\nn\n", "1", 2),
            ("a key a read, no newline at its end", b"y\nn", "1", 2),
            ("reads of more: all typed", b"3\n4\n", "64", 2),
            ("control bytes", b"a\x7fb\x15c\x04d\x03e\x16f\x00g\r\n", "64", 1),
            ("no input", b"", "1", 3),
            ("line mode on again past the end", b"ab\n", "1,1,0", 2),
        ]
        for name, data, sizes, ends in cases:
            with self.subTest(name):
                term, console = self.open(data)
                got = self.read_by(term, ends, sizes)
                with open(os.path.join(self.folder, "input"), "w+b") as f:
                    f.write(data)
                    f.seek(0)
                    self.assertEqual(got, self.reads(f, ends, sizes))
                self.assertEqual((console.mark() or {"input": ""})["input"], data.decode("utf-8", "replace"), "what it read")

    def test_output_is_kept_within_its_bound_and_the_rest_counted(self):
        term, console = self.open(limit=1000)
        write_all(term.path, b"a" * 600)
        first = console.mark()
        write_all(term.path, b"b" * (1 << 20))  # far more than a terminal holds: drained as it comes
        second = console.mark()
        self.assertEqual((first["output"], first["cut"]), ("a" * 600, 0))
        self.assertEqual((second["output"], second["cut"]), ("b" * 400, (1 << 20) - 400))
        self.assertEqual(console.summary(None, None)["cut"], (1 << 20) - 400)

    def test_a_character_cut_by_a_step_is_shown_whole_at_the_next(self):
        term, console = self.open()
        with open(term.path, "wb", buffering=0) as program:
            program.write("caf\u00e9".encode()[:-1])
            self.assertEqual(console.mark()["output"], "caf")
            program.write("caf\u00e9".encode()[-1:] + b"\n")
            self.assertEqual(console.mark()["output"], "\u00e9\n")


class WineScreen(unittest.TestCase):
    """What wine's console draws, as text: its blanks are cursor moves, each character is drawn between
    hiding and showing the cursor, and a read may end inside any of it."""

    CASES = [
        ("a blank", b"\x1b[?25lline\x1b[?25h\x1b[?25l\x1b[K\x1b[1C\x1b[?25h\x1b[?25l0\x1b[?25h\r\n", b"line 0\n"),
        ("a tab", b"tab\x1b[K\x1b[5Chere\r\n", b"tab     here\n"),
        ("plain", b"sum 7\r\n", b"sum 7\n"),
    ]

    def test_the_text_of_each_drawing(self):
        for name, drawn, text in self.CASES:
            with self.subTest(name):
                self.assertEqual(terminal.Screen()(drawn), text)

    def test_the_same_text_however_the_reads_cut_it(self):
        for name, drawn, text in self.CASES:
            for cut in range(1, len(drawn)):
                with self.subTest(name, cut=cut):
                    screen = terminal.Screen()
                    self.assertEqual(screen(drawn[:cut]) + screen(drawn[cut:]), text)


if __name__ == "__main__":
    sys.exit(unittest.main(verbosity=2))
