"""The program's terminal: a pseudo-terminal whose output the walk keeps, and whose input it types.

The program's standard streams are the follower of a pseudo-terminal, so its
C library buffers them line by line, as at a terminal. The walk's own process
owns the leader (Terminal): a thread drains it all the time, so a program that
floods never blocks on a full terminal, and keeps the first `limit` bytes,
counting the rest. It types the input one line at a time, each when the last
has been read, and an end of input each time the program reads past it.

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

# What a walk keeps of the program's output; past it, what was cut is counted.
OUTPUT_LIMIT = 64 * 1024

# How often the typist looks whether the program has read what it typed.
TYPING_TICK = 0.005
# A line is typed in pieces no longer than this: a terminal's line holds 4095 bytes.
PIECE = 2048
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
    """(the keys that type it, its length) of each piece of the input, in order: each line in pieces
    of PIECE bytes at most, a piece without its newline ended by ^D, every control byte but the
    newline and the tab typed literally, so that the terminal delivers the bytes as they are."""
    out = []
    for line in data.splitlines(keepends=True):
        for start in range(0, len(line), PIECE):
            piece = line[start:start + PIECE]
            keys = re.sub(rb"([\x00-\x08\x0b-\x1f\x7f])", lambda m: LITERAL_KEY + m.group(1), piece)
            if not piece.endswith(b"\n"):
                keys += EOF_KEY
            out.append((keys, len(piece)))
    return out


def follower_settings(fd):
    """Input a line at a time, with no echo, no signal keys and no changes to the bytes;
    output exactly as written (no newline made \\r\\n)."""
    attrs = termios.tcgetattr(fd)
    attrs[0] = 0  # iflag
    attrs[1] = 0  # oflag
    attrs[2] = (attrs[2] & ~(termios.CSIZE | termios.PARENB)) | termios.CS8 | termios.CREAD
    attrs[3] = termios.ICANON | termios.IEXTEN  # lflag: lines, and ^V
    attrs[6][termios.VEOF] = EOF_KEY
    attrs[6][termios.VLNEXT] = LITERAL_KEY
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
        follower_settings(self.follower)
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
        # the typist: the pieces still to type, what the last one typed was, the data bytes typed
        self.pieces = collections.deque(pieces(data)) if types else None
        self.typed = None
        self.sent = 0
        self.ends = 0  # reads that got the end of input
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
            while True:
                tick = TYPING_TICK if self.pieces is not None else None
                ready, _, _ = select.select([self.leader, self.ask, self.stop_r], [], [], tick)
                if self.leader in ready:
                    self.drain(1 << 20)
                if self.pieces is not None:
                    self.type()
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

    def type(self):
        """The next piece, or an end of input, once the program has read all typed so far."""
        if self.readable():
            return
        if self.typed == "end":
            self.ends += 1
        keys, size = self.pieces[0] if self.pieces else (EOF_KEY, 0)
        self.busy()
        try:
            os.write(self.leader, keys)  # a piece is far smaller than a terminal takes at once
        except BlockingIOError:
            self.typed = None
            return
        finally:
            self.busy()
        if self.pieces:
            self.pieces.popleft()
            self.typed = "data"
            self.sent += size
        else:
            self.typed = "end"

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
            self.type()
            unread = self.unread()
            told.update(read=self.sent - unread, ends=self.ends, seq=self.seq, unread=unread, ready=self.readable())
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

    def quiet(self):
        """Whether nothing came or went since the last answer, told without asking the thread: it has done
        nothing since (its count stood still around the look), the leader holds nothing (a poll waits for
        the kernel's pending copy first), and the program has read nothing of what the follower holds."""
        if self.leader is None or "seq" not in self.last:
            return False
        if self.seq() != self.last["seq"]:
            return False
        if ready(self.leader) or ready(self.follower) != self.last["ready"]:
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


def ready(fd):
    """Whether a terminal's end holds something to read, without waiting."""
    poller = select.poll()
    poller.register(fd, select.POLLIN)
    return bool(poller.poll(0))
