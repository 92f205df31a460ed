"""The program's terminal: a pseudo-terminal whose output the walk keeps, and whose input it types.

The program's standard streams are the follower of a pseudo-terminal, so its
C library buffers them line by line, as at a terminal. The walk's own process
owns the leader (Terminal): a thread drains it all the time, so a program that
floods never blocks on a full terminal, and keeps the first `limit` bytes,
counting the rest.

It types the input ahead of the program, a few KB at most, all of it within
what the line discipline holds, where FIONREAD counts it: at a terminal in line
mode a read gets one line whatever was typed after it. A program that turns
line mode off (the usual getch) reads the bytes as they are in the file, as
many as it asks for, and the terminal's VMIN of 0 (which it copies) gives a
read that finds nothing typed the end of input at once: what it gets from the
file as its standard input. In line mode an end of input is typed each time a
read waits past the input (procfs.waits_on), never ahead: a program that turns
line mode off next would read the end as a byte. So is the ^D that ends a line
without its newline (at a stop, line mode turned off and on ends it instead).

Inside the debugger, the driver asks at each stop what came since the last
(Console.mark): the thread then drains the leader to its end before it answers.
With the program stopped, that is everything the program wrote before it
stopped: a read of the leader that finds nothing waits for the kernel's
pending copy first, as does a poll of the follower for the input.

Most stops come with nothing written or read, and the round trip to the thread
is a good part of such a step. So the thread counts, in a file both sides map
(terminal.state), each time it drains or types, odd while it does; the driver
holds the leader too (passed to the debugger) and asks only when the count
moved since its last answer, the leader holds something, or what the follower
holds for the program to read changed (Console.quiet).
"""

import codecs
import collections
import errno
import fcntl
import json
import mmap
import os
import re
import select
import struct
import termios
import threading
import time

from walk.system import procfs

# What a walk keeps of the program's output; past it, what was cut is counted.
OUTPUT_LIMIT = 64 * 1024

# How often the typist looks whether the program has read what it typed; while it reads all that is typed, more often.
TYPING_TICK = 0.005
READING_TICK = 0.001
# A line is typed in pieces no longer than this: a terminal's line holds 4095 bytes.
PIECE = 2048
# Most typed that the program may have unread: the line discipline holds 4096 bytes, where FIONREAD
# counts them, and a piece ended by ^D leaves a byte there too.
AHEAD = 3072
# How often the typist looks for the processes at the terminal, to see whether one waits to read.
READERS_EVERY = 0.05
EOF_KEY = b"\x04"  # ^D: a piece ends here without a newline; alone, an end of input
LITERAL_KEY = b"\x16"  # ^V: the next byte is data, not a key the terminal acts on
# As wide as wine's console may be: a line wraps on no screen narrower than this.
COLUMNS, ROWS = 4096, 50
# The count of what the thread has done, in terminal.state.
STATE = struct.Struct("<Q")
# How long the driver waits for the walk to answer a mark; the walk's deadline is the real bound.
ANSWER_SECONDS = 30
# Most the thread drains before it answers: a process the program left running may keep writing.
DRAIN_AT_MOST = 16 << 20


def pieces(data):
    """Each piece of the input, in order: each line in pieces of PIECE bytes at most."""
    return [line[start:start + PIECE] for line in data.splitlines(keepends=True) for start in range(0, len(line), PIECE)]


def keys(piece, line_mode):
    """The keys that type a piece so that the program reads its bytes as they are: in line mode, every
    control byte but the newline and the tab typed literally; with line mode off the terminal acts on
    no key. (In line mode a piece without its newline reaches a read with the ^D typed after it.)"""
    if not line_mode:
        return piece
    return re.sub(rb"([\x00-\x08\x0b-\x1f\x7f])", lambda m: LITERAL_KEY + m.group(1), piece)


def follower_settings(fd, typed=True):
    """Input a line at a time, with no echo, no signal keys and no changes to the bytes;
    output exactly as written (no newline made \\r\\n). Typed: a read with line mode off
    returns at once, with what was typed or nothing (VMIN, VTIME 0)."""
    attrs = termios.tcgetattr(fd)
    attrs[0] = 0  # iflag
    attrs[1] = 0  # oflag
    attrs[2] = (attrs[2] & ~(termios.CSIZE | termios.PARENB)) | termios.CS8 | termios.CREAD
    attrs[3] = termios.ICANON | termios.IEXTEN  # lflag: lines, and ^V
    attrs[6][termios.VEOF] = EOF_KEY
    attrs[6][termios.VLNEXT] = LITERAL_KEY
    if typed:
        attrs[6][termios.VMIN] = attrs[6][termios.VTIME] = 0
    termios.tcsetattr(fd, termios.TCSANOW, attrs)
    fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", ROWS, COLUMNS, 0, 0))


class Screen:
    """The text of what wine's console draws on a terminal: it writes a blank as a cursor move
    (ESC[K ESC[nC), hides the cursor around each character and ends lines with \\r\\n."""

    SEQUENCE = re.compile(rb"\x1b\[([0-9;?]*)([@-~])")

    def __init__(self):
        self.rest = b""

    def __call__(self, data):
        data = self.rest + data
        # an escape sequence cut by the read waits for its end
        cut = data.rfind(b"\x1b")
        if cut != -1 and self.SEQUENCE.match(data, cut) is None and len(data) - cut < 16:
            data, self.rest = data[:cut], data[cut:]
        else:
            self.rest = b""
        if data.endswith(b"\r"):
            data, self.rest = data[:-1], b"\r" + self.rest
        text = self.SEQUENCE.sub(lambda m: b" " * int(m.group(1) or 1) if m.group(2) == b"C" else b"", data)
        return text.replace(b"\r\n", b"\n")


class Terminal:
    """The walk's side of the program's terminal (see the module's text). A context: the thread runs inside it."""

    def __init__(self, folder, data=b"", limit=OUTPUT_LIMIT, types=True, screen=False):
        self.leader, self.follower = os.openpty()
        follower_settings(self.follower, typed=types and not screen)
        os.set_blocking(self.leader, False)
        self.path = os.ttyname(self.follower)
        self.limit = limit
        self.screen = Screen() if screen else None
        self.ask_path, self.told_path = os.path.join(folder, "terminal.ask"), os.path.join(folder, "terminal.told")
        self.kept_path, self.input_path = os.path.join(folder, "terminal.out"), os.path.join(folder, "terminal.in")
        for path in (self.ask_path, self.told_path):
            os.mkfifo(path, 0o600)
        # read and write, so that neither end waits for the other to open it
        self.ask = os.open(self.ask_path, os.O_RDWR | os.O_NONBLOCK)
        self.told = os.open(self.told_path, os.O_RDWR)
        with open(self.input_path, "wb") as f:
            f.write(data)
        self.kept = open(self.kept_path, "wb")  # pylint: disable=consider-using-with
        self.written = 0  # bytes the program wrote
        self.kept_bytes = 0
        self.said = b""  # the start of what came, for a server that says it is ready there
        # the typist: the pieces still to type, what it typed last ("data", "end"), the data bytes typed
        # and those the program has read; in line mode, the bytes of a piece without its newline that wait for their ^D
        self.pieces = collections.deque(pieces(data)) if types else None
        self.typed = None
        self.sent = self.read = 0
        self.partial = 0
        self.ends = 0  # reads that got the end of input
        self.readers = {}  # pid of each process the walk started: read_calls()
        self.readers_seen = None
        self.answered = False
        self.state_path = os.path.join(folder, "terminal.state")
        with open(self.state_path, "wb") as f:
            f.write(bytes(STATE.size))
        with open(self.state_path, "r+b") as f:
            self.state = mmap.mmap(f.fileno(), STATE.size)
        self.seq = 0  # what the thread has done: odd while it drains or types
        self.stop_r, self.stop_w = os.pipe()
        self.thread = threading.Thread(target=self.run, name="terminal", daemon=True)

    def __enter__(self):
        self.thread.start()
        return self

    def __exit__(self, *exc):
        os.write(self.stop_w, b"x")
        self.thread.join(timeout=10)
        for fd in (self.leader, self.follower, self.ask, self.told, self.stop_r, self.stop_w):
            os.close(fd)
        self.kept.close()
        self.state.close()

    def passed(self):
        """The descriptors the debugger is given: the leader, for the driver to see whether it holds anything."""
        return () if self.screen is not None else (self.leader,)

    def busy(self):
        self.seq += 1
        STATE.pack_into(self.state, 0, self.seq)

    def request(self):
        """What the driver needs to know of the terminal."""
        return {"tty": self.path, "ask": self.ask_path, "told": self.told_path, "output": self.kept_path,
                "input": self.input_path if self.pieces is not None else None, "limit": self.limit,
                "server": self.screen is not None,
                **({"state": self.state_path, "leader": self.leader} if self.screen is None else {})}

    # -- the thread -------------------------------------------------------------

    def run(self):
        try:
            reading = False  # the typist typed at its last look
            while True:
                tick = None if self.pieces is None else READING_TICK if reading else TYPING_TICK
                ready, _, _ = select.select([self.leader, self.ask, self.stop_r], [], [], tick)
                if self.leader in ready:
                    self.drain(1 << 20)
                if self.pieces is not None:
                    reading = self.type()
                if self.ask in ready:
                    self.answer()
                if self.stop_r in ready:
                    self.drain(DRAIN_AT_MOST)
                    return
        except OSError:
            return  # the terminal was closed under it: the walk is ending

    def drain(self, most):
        """Reads what the leader holds (up to `most` bytes), keeping it within the limit."""
        self.busy()
        try:
            self.read_leader(most)
        finally:
            self.busy()

    def read_leader(self, most):
        taken = 0
        while taken < most:
            try:
                chunk = os.read(self.leader, 65536)
            except BlockingIOError:
                break
            except OSError as err:
                if err.errno == errno.EIO:  # no follower open: nothing more will come
                    break
                raise
            if not chunk:
                break
            taken += len(chunk)
            if len(self.said) < 4096:
                self.said += chunk[:4096]
            self.keep(self.screen(chunk) if self.screen else chunk)

    def keep(self, data):
        self.written += len(data)
        room = self.limit - self.kept_bytes
        if room > 0:
            self.kept.write(data[:room])
            self.kept_bytes += min(room, len(data))

    def readable(self):
        """Whether the program has something typed left to read (a poll waits for the kernel's copy first)."""
        poller = select.poll()
        poller.register(self.follower, select.POLLIN)
        return bool(poller.poll(0))

    def line_mode(self):
        return bool(termios.tcgetattr(self.follower)[3] & termios.ICANON)

    def type(self, stopped=False):
        """Types what the program may read next (see the module's text), and counts an end of input it
        read; stopped: the program is (at a mark). Whether it typed input."""
        readable = self.readable()
        if self.typed == "end" and not readable:
            self.ends += 1
            self.typed = None
        line_mode = self.line_mode()
        if not line_mode:
            self.partial = 0  # what waited to be pushed is read as it is
        elif self.partial and not readable:
            if not stopped and self.reader_waits() is False:
                return False
            self.push(stopped)
            readable = self.readable()
        unread = self.unread() + self.partial
        count, size = 0, 0
        for piece in self.pieces if not self.partial else ():
            if unread + size + len(piece) > AHEAD:
                break
            count += 1
            size += len(piece)
            if line_mode and not piece.endswith(b"\n"):
                break
        if count:
            typed = [self.pieces[k] for k in range(count)]
            if self.press(b"".join(keys(piece, line_mode) for piece in typed), "data"):
                for _ in range(count):
                    self.pieces.popleft()
                self.sent += size
                if line_mode and not typed[-1].endswith(b"\n"):
                    self.partial = len(typed[-1])
                    if count == 1 and not readable and (stopped or self.reader_waits() is not False):
                        self.push(stopped)  # a read that waited for it still does
            return True
        if line_mode and not readable and not self.pieces and not self.partial and not stopped and self.reader_waits() is not False:
            self.press(EOF_KEY, "end")
        return False

    def push(self, stopped):
        """Ends the line that the bytes typed without their newline are (all the program has unread), for
        a read to get them as they are: for a read that waits, with a ^D, which that read takes with them;
        with the program stopped, by turning line mode off and on, which ends it with no key. A ^D left
        unread stays there as a byte that a read with line mode off gets; and while line mode is off, a
        read gets nothing typed, the end of input, and a running program may be setting it itself."""
        if not stopped:
            if self.press(EOF_KEY, "data"):
                self.partial = 0
            return
        self.readable()  # the kernel's pending copy of what was typed first
        attrs = termios.tcgetattr(self.follower)
        off = list(attrs)
        off[3] &= ~termios.ICANON
        self.busy()
        try:
            termios.tcsetattr(self.follower, termios.TCSANOW, off)
            termios.tcsetattr(self.follower, termios.TCSANOW, attrs)
        finally:
            self.busy()
        self.partial = 0

    def press(self, typed, what):
        """Types the keys (far fewer than a terminal takes at once); whether it took them."""
        self.busy()
        try:
            os.write(self.leader, typed)
        except BlockingIOError:
            self.typed = None
            return False
        finally:
            self.busy()
        self.typed = what
        return True

    def reader_waits(self):
        """Whether a process whose standard input the terminal is (the program, a child of it) waits in a
        read of it; None when /proc does not say, and the end of input is typed ahead."""
        now = time.monotonic()
        if self.readers_seen is None or now - self.readers_seen >= READERS_EVERY:
            self.readers_seen = now
            # each looked at anew: gdb's own standard input is the terminal while it starts the program, which it execs
            self.readers = {pid: self.read_calls(pid) for pid, got in procfs.family(os.getpid()).items() if got[1] != "Z"}
        waits = [procfs.waits_on(pid, self.path, reads) if reads else None for pid, reads in self.readers.items() if reads != set()]
        return True if True in waits else None if None in waits else False

    def read_calls(self, pid):
        """procfs.read_calls of a process whose standard input the terminal is; an empty set for any other,
        None when /proc does not say."""
        named = procfs.descriptor_of(pid, 0)
        if named != self.path:
            return None if named is None else set()
        return procfs.read_calls(pid)

    def unread(self):
        """Data bytes typed that the program has not read yet."""
        return struct.unpack("i", fcntl.ioctl(self.follower, termios.FIONREAD, b"\0\0\0\0"))[0]

    def answer(self):
        try:
            asked = os.read(self.ask, 4096).count(b"\n")
        except BlockingIOError:
            return
        self.drain(DRAIN_AT_MOST)
        if self.screen is not None and not self.answered:
            # what came before main is gdbserver's own: the walk keeps the program's from here
            self.written = self.kept_bytes = 0
            self.kept.seek(0)
            self.kept.truncate()
        self.answered = True
        told = {"written": self.written, "kept": self.kept_bytes, "read": 0, "ends": 0}
        if self.pieces is not None:
            self.type(stopped=True)
            unread = self.unread()
            # never back, nor past what was typed: FIONREAD counts a byte twice where line mode went off and on
            # between two looks (a piece waiting for its ^D), and one of no input that the program read as a byte
            self.read = min(max(self.read, self.sent - unread - self.partial), self.sent)
            told.update(read=self.read, ends=self.ends, seq=self.seq, unread=unread, ready=self.readable())
        self.kept.flush()
        for _ in range(asked):
            os.write(self.told, (json.dumps(told) + "\n").encode())

    def shown_since(self, start):
        """What came first, from its byte `start` on, as text: where a server says it is ready, or why it is not."""
        said = self.said[start:]
        return (Screen()(said) if self.screen else said).decode(errors="replace")


# What gdbserver says on the program's terminal as the program exits.
SERVER_SAYS_EXIT = re.compile(r"\n?Child exited with status \d+\n$")


class Console:
    """The driver's side: at each stop, what the program wrote and read since the last, and
    whether a read got the end of input. `request` is Terminal.request()."""

    def __init__(self, request, deadline_seconds=ANSWER_SECONDS):
        self.seconds = deadline_seconds
        self.ask = os.open(request["ask"], os.O_WRONLY)
        self.told = os.open(request["told"], os.O_RDONLY)
        self.output_path, self.input_path = request["output"], request.get("input")
        self.limit = request.get("limit")
        self.server = request.get("server")  # gdbserver's own lines share the program's terminal
        self.last = {"written": 0, "kept": 0, "read": 0, "ends": 0}
        self.output_text = codecs.getincrementaldecoder("utf-8")("replace")
        self.input_text = codecs.getincrementaldecoder("utf-8")("replace")
        self.buffer = b""
        self.leader = self.follower = self.state = None
        self.pollers = {}
        if request.get("leader") is not None and not self.server:
            self.watch(request)

    def watch(self, request):
        """Opens what quiet() looks at; without it, every mark asks."""
        try:
            os.set_inheritable(request["leader"], False)  # the program's own, started from here, holds no leader
            self.follower = os.open(request["tty"], os.O_RDONLY | os.O_NOCTTY | os.O_NONBLOCK)
            with open(request["state"], "rb") as f:
                self.state = mmap.mmap(f.fileno(), STATE.size, access=mmap.ACCESS_READ)
            self.leader = request["leader"]
        except (OSError, ValueError, KeyError):
            self.leader = None  # an older walk, or a debugger not given the leader

    def seq(self):
        return STATE.unpack_from(self.state, 0)[0]

    def ready(self, fd):
        """Whether a terminal's end holds something to read, without waiting: by a poller made once, as quiet() looks at every stop."""
        poller = self.pollers.get(fd)
        if poller is None:
            poller = self.pollers[fd] = select.poll()
            poller.register(fd, select.POLLIN)
        return bool(poller.poll(0))

    def quiet(self):
        """Whether nothing came or went since the last answer, told without asking the thread: it has done
        nothing since (its count stood still around the look), the leader holds nothing (a poll waits for
        the kernel's pending copy first), and the program has read nothing of what the follower holds."""
        if self.leader is None or "seq" not in self.last:
            return False
        if self.seq() != self.last["seq"]:
            return False
        if self.ready(self.leader) or self.ready(self.follower) != self.last["ready"]:
            return False
        unread = struct.unpack("i", fcntl.ioctl(self.follower, termios.FIONREAD, b"\0\0\0\0"))[0]
        return unread == self.last["unread"] and self.seq() == self.last["seq"]

    def answer(self):
        os.write(self.ask, b"\n")
        end = time.monotonic() + self.seconds
        while b"\n" not in self.buffer:
            ready, _, _ = select.select([self.told], [], [], max(end - time.monotonic(), 0))
            if not ready:
                raise OSError("the walk did not answer for the program's terminal")
            self.buffer += os.read(self.told, 4096)
        line, self.buffer = self.buffer.split(b"\n", 1)
        return json.loads(line)

    @staticmethod
    def slice(path, start, end):
        if path is None or end <= start:
            return b""
        with open(path, "rb") as f:
            f.seek(start)
            return f.read(end - start)

    def mark(self, final=False):
        """{"output", "input", "end_of_input", "cut"} since the last mark; None when nothing came or went."""
        if not final and self.quiet():
            return None
        now = self.answer()
        before, self.last = self.last, now
        output = self.output_text.decode(self.slice(self.output_path, before["kept"], now["kept"]), final)
        typed = self.input_text.decode(self.slice(self.input_path, before["read"], now["read"]), final)
        cut = (now["written"] - now["kept"]) - (before["written"] - before["kept"])
        ended = now["ends"] > before["ends"]
        if final and self.server:
            output = SERVER_SAYS_EXIT.sub("", output)
        if not (output or typed or ended or cut):
            return None
        return {"output": output, "input": typed, "end_of_input": ended, "cut": cut}

    def summary(self, before_main, at_end):
        """The walk's account of its terminal: its bound, what the program wrote in all and what was cut,
        and what came before main's first step and after its last (marks, or None)."""
        return {"limit": self.limit, "written": self.last["written"], "cut": self.last["written"] - self.last["kept"],
                "before_main": before_main, "at_end": at_end}

    def close(self):
        os.close(self.ask)
        os.close(self.told)
        if self.follower is not None:
            os.close(self.follower)
        if self.state is not None:
            self.state.close()

