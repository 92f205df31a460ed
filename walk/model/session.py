"""What the walk needs of a debugger, and what every driver shares: the Session a driver implements,
the places of a stack's frames, the line starts a step by stops runs to, the signals the walk stops at,
the program's environment and the sanitizer's reports. Nothing here knows any particular debugger.
"""

import collections
import os
import re
import signal
import time

from walk.model import fill
from walk.system import elf

# A deep stack, a recursion run away, is read and shown by this many frames at either end
# (main's end and the innermost), and how many lie between.
EDGE_FRAMES = 3

# A vector or a string of more elements is shown as unreadable: before its construction it holds garbage.
CONTAINER_MOST = 4096

BUILD_HINT = "cmake --workflow --preset debug"

# Enough for a large teaching program; a runaway loop ends here, its steps shown.
MAX_STEPS = 10000


class WalkError(Exception):
    """A condition the user can fix; its text is one line naming the fix."""


NO_DEBUG_INFO = "the program was built without debug information: build it with -g (%s)" % BUILD_HINT


def optimised(what):
    return WalkError("%s: the program was built with optimisation; build it with -O0 (%s)" % (what, BUILD_HINT))

def kept_levels(depth, to_main=True):
    """The levels, out from the innermost, of the frames of a stack `depth` deep that the walk reads:
    every one, or of a deep stack the debugger followed to main, EDGE_FRAMES at either end. One it
    could not follow (a return address overwritten) is read whole: what it made of it is no recursion."""
    if depth <= 2 * EDGE_FRAMES or not to_main:
        return list(range(depth))
    return list(range(EDGE_FRAMES)) + list(range(depth - EDGE_FRAMES, depth))


class Stack(list):
    """Places of the frames, innermost first: of a deep stack only those of kept_levels, with
    `hidden` frames left out between the innermost ones and main's end."""

    def __init__(self, places=(), hidden=0):
        super().__init__(places)
        self.hidden = hidden

    @property
    def depth(self):
        return len(self) + self.hidden

    def level(self, index):
        """The level, out from the innermost, of the place at index."""
        return index + self.hidden if self.hidden and index >= EDGE_FRAMES else index

    def hides(self, cfa):
        """Whether a frame of that cfa lies among those left out: between the two around the gap."""
        if not self.hidden or cfa is None:
            return False
        around = (self[EDGE_FRAMES - 1].cfa, self[EDGE_FRAMES].cfa)
        return None not in around and min(around) < cfa < max(around)


def as_stack(places):
    return places if isinstance(places, Stack) else Stack(places)


# Where the innermost frame, or one outside it, stands. cfa tells two calls of one
# routine apart; at_start is False when a return left the frame in the middle of its line.
# sp and top: where the frame's storage lies, when the debugger tells (top: the caller's stack
# pointer once it returns, for main too).
Place = collections.namedtuple("Place", "function line source at_start cfa sp top", defaults=(None, None))


class Unusable(Exception):
    """Why a program cannot be stepped by stops: one line."""


class Session:
    """What the walk needs of a debugger; each driver implements it."""

    name = "debugger"
    program = None
    # The walk's own test of whether a Place runs the program's own source (Walk.is_own), given
    # as the walk is made: a driver that must tell the program's frames from the run time's asks it.
    is_own = None
    # The same test of a source file's path (Walk.own_source), for a driver reading the line table.
    own_source = None
    # How step() goes: "stops" (breakpoints at the line starts, see LineStarts) or "next" (the
    # debugger's own stepping), and why not by stops when it could not be
    stepping = "next"
    stepping_note = None
    asked = None  # the stepping the walk was asked for (stepping_asked)
    stepper = None
    # What the driver's line_starts() raises, besides Unusable, when its debugger cannot read the table.
    TABLE_ERRORS = ()
    # Whether the program's heap is filled as malloc hands it out, and what a realloc adds as the call
    # returns (fill.py): its environment holds fill.TUNABLES and the driver watches the calls.
    filled_heap = False

    def start(self):
        """Runs the program to the first line of main."""
        raise NotImplementedError


    def prepare_stops(self):
        """Steps by stops where the line table allows, else by the debugger's own stepping, saying why.
        A driver gives line_starts() (LineStarts) and make_stepper(starts)."""
        if self.asked == "next":
            self.stepping_note = "the debugger's own stepping was asked for (WALK_STEPPING=next)"
            return
        try:
            starts = self.line_starts()
        except Unusable as err:
            self.stepping_note = str(err)
            return
        except self.TABLE_ERRORS as err:
            self.stepping_note = "%s could not read the line table: %s" % (self.name, str(err).splitlines()[0])
            return
        if not starts.at:
            self.stepping_note = "the line table holds no line start of the program's own source"
            return
        self.stepper = self.make_stepper(starts)
        self.stepping = "stops"
    def producer(self):
        """What main's compile unit records of its compiler and flags (DW_AT_producer), None if nothing."""
        raise NotImplementedError

    def statement_lines(self, function):
        """Sorted source lines that hold code of the function, [] without line info."""
        raise NotImplementedError

    def function_line(self, function):
        """The line where the function is declared."""
        raise NotImplementedError

    def source_path(self):
        """main's source file."""
        raise NotImplementedError

    def stack(self):
        """Places of the frames, innermost first, up to main's; [] once the process is gone. Of a deep
        stack, a Stack of the places of kept_levels only: the driver reads no frame it leaves out."""
        raise NotImplementedError

    def step(self, into):
        """One source line; into=True enters called routines."""
        raise NotImplementedError

    def step_out(self):
        """Runs the innermost frame to its return; main's to its caller, unless the program ends first."""
        raise NotImplementedError

    def stop(self):
        """Why the debugger last stopped: a model.Stop; "signal" for a signal that ends the
        program, one it takes itself having been given to it as the step went on ("killed" when the
        signal ended it outright); "exec" once it has replaced itself with another program (what
        that is its "ran"); "debugger" as it calls to send a signal to the debugger (SIGNAL_CALLS)."""
        raise NotImplementedError

    def values(self, level):
        """model.Values of the frame `level` out from the innermost (a level stack() kept), in scope there, in declaration
        order; their values unset (core reads their storage) but for kind "other"."""
        raise NotImplementedError

    def read_memory(self, address, size):
        """Bytes of the process, None where it cannot be read."""
        raise NotImplementedError

    def process_id(self):
        """The program's process id, where the walk may read its memory through /proc (a large object
        is read so); None where it may not (a remote target)."""
        return None

    def globals(self):
        """model.Values of the program's globals and static locals (named "function's name"), of its own
        source; their values unset (core reads their storage)."""
        return []

    def allocations_since(self):
        """The calls of malloc, calloc, realloc and free since the last question, each as it returned:
        {"call", "args": [ints], "result": the address made, or None, "chain": [{"function", "source",
        "line", "library": None for the program's own}] of its callers, innermost first}."""
        return []

    def watch_return(self, level, key):
        """Notes, without stopping the step it happens in, the registers as the frame `level` out from
        the innermost returns to its caller (its return address reached with its stack popped); None
        when its routine returns nothing."""

    def returns_since(self):
        """The returns noted since the last question, each as {"key": the key watch_return was given,
        "shape": the Shape of what the routine returns, "registers": {name: bytes} of those of
        shapes.WIDE_REGISTERS or NARROW_REGISTERS}."""
        return []

    def section(self, address):
        """The name of the program's own section that holds the address (.rodata), None if none."""
        return None

    def container(self, value):
        """(where its elements lie, how many) of a vector's or a string's Value, as the debugger's own
        printers for the standard library tell; (None, None) when they cannot."""
        return None, None

    def pointer_size(self):
        raise NotImplementedError

    def code_owner(self, address):
        """The function whose code holds the address, None if none of the program's."""
        raise NotImplementedError

    def finish(self):
        """Lets the program run to its end and returns its exit status."""
        raise NotImplementedError

    # What give_signals needs of the debugger, at the program's first instruction.

    def read_registers(self, names):
        """{name: value, as an unsigned word} of the innermost frame's registers of those names."""
        raise NotImplementedError

    def write_registers(self, values):
        """Writes the registers {name: value} of the innermost frame."""
        raise NotImplementedError

    def write_memory(self, address, data):
        raise NotImplementedError

    def step_instruction(self):
        """Runs the one instruction the program stands at."""
        raise NotImplementedError


# The calls after which a step may land where no line start of the program says: a catch, or a
# jump back into a frame (setjmp returns twice). A program that makes them is stepped by `next`.
LANDINGS = ("__cxa_begin_catch", "setjmp", "longjmp")


def stepping_asked(request):
    """How the request asks the walk to step: "next" forces the debugger's own stepping
    (WALK_STEPPING=next, to compare the two); anything else steps by stops where it can."""
    return "next" if request.get("stepping") == "next" else "stops"


# One instruction of a function of the program's own, in address order: its address, the (source,
# line) of the row it lies in (None in none), how control leaves it ("on" to the next, "jump",
# "branch" that may jump, "call", "return", or "computed": a jump to where a register or memory
# says) and the address a jump or branch goes to.
Instruction = collections.namedtuple("Instruction", "address place flow target")

PREFIXES = re.compile(r"^(?:(?:bnd|notrack|lock|rep\w*|data16|[cdefgs]s)\s+)*")


def flow_of(text):
    """(flow, target) of an x86 instruction as either debugger writes it: its mnemonic, then its operands."""
    words = PREFIXES.sub("", text.strip()).split(None, 1)
    name, operands = (words + ["", ""])[:2] if words else ("", "")
    if name.startswith(("ret", "iret")):
        return "return", None
    if name.startswith("call"):
        return "call", None
    if name.startswith(("j", "loop")):
        target = re.match(r"(0x[0-9a-fA-F]+)\b", operands)
        if target is None:
            return "computed", None
        return "jump" if name.startswith("jmp") else "branch", int(target.group(1), 16)
    return "on", None


class LineStarts:
    """Where the debugger's own `next` and `step` end, for a step that runs to a breakpoint instead of
    stepping: the line starts (the line table's is_stmt rows, as the debugger reads them) of the
    program's own code. A function's first row is its prologue, where no step stops: a step into it
    stops where the debugger's own does, past the prologue (its entry). Each driver fills it."""

    def __init__(self):
        self.at = {}  # address -> (source, line) of each place a step may stop
        self.functions = {}  # function's start -> the addresses in it
        self.entries = set()  # where a step into each function stops
        self.leaving = set()  # (function's start, source, line) of each line whose code returns from its function
        self.unseen_calls = set()  # the same of each line that calls code without line information, or through a pointer
        self.asked = {}  # (into, function, source, line, at) -> wanted(), made once: the line starts are filled first
        self.looping = set()  # (into, function, source, line) of each line a step from which came back to its own start

    def add(self, function, address, source, line, entry=False):
        self.at[address] = (source, line)
        self.functions.setdefault(function, set()).add(address)
        if entry:
            self.entries.add(address)

    def prune(self, function, instructions):
        """Drops the function's line starts that no step from another line can come to first. Code
        comes into a line from another where it is jumped to or runs on from the line before it (a
        call's return within its own line comes from that line, where the step began); a line so entered
        only at its line starts is first met at one of them, and its other rows run only after it.
        The sanitizer's checks split a line into several rows, each a breakpoint to switch at every
        step (under lldb a round trip to its server each). A function that computes a jump keeps
        all; so does a line entered elsewhere than at a line start, and a step's entry."""
        if any(i.flow == "computed" for i in instructions):
            return
        place_at = {i.address: i.place for i in instructions}
        arrivals = {i.target for i in instructions if i.flow in ("jump", "branch") and i.target in place_at
                    and place_at[i.target] != i.place}
        arrivals.update(i.address for before, i in zip(instructions, instructions[1:])
                        if before.flow in ("on", "branch", "call") and before.place != i.place)
        arrivals.update(i.address for i in instructions[:1])
        whole = {place_at[a] for a in arrivals if a not in self.at}  # lines entered in a row's middle
        for address in sorted(self.functions.get(function, ())):
            if address in arrivals or address in self.entries or address not in place_at or self.at[address] in whole:
                continue
            del self.at[address]
            self.functions[function].discard(address)

    def leaves(self, function, source, line):
        """Notes a line of the function that returns: a step from it goes by the debugger's own stepping,
        which knows where a return lands (lldb stops in the middle of the calling line, gdb does not)."""
        self.leaving.add((function, source, line))

    def calls_unseen(self, function, source, line):
        """Notes a line that calls code without line information (the run time's, through its PLT), or
        through a pointer: a step into it goes by the debugger's own `step`, which on 32-bit x86 stops
        again as such a call returns, in the middle of the line."""
        self.unseen_calls.add((function, source, line))

    def usable(self, function, source, line, into):
        """Whether a step from that line of that function can go by stops."""
        place = (function, source, line)
        return function in self.functions and place not in self.leaving and not (into and place in self.unseen_calls)

    def wanted(self, into, function, source, line, at=None):
        """The addresses to stop at for a step from the line, which stands at `at`: every line start of
        the program's own code with --into, else those of the function stepped in; never the one it stands
        at, which would be stepped over at a round trip or more; and of a line that loops on itself (looped)
        none of its own in that function, so that the loop runs free, as `next` steps on over a row of the
        line it started on. A call's entry stays wanted with --into, whatever its line: a step into a
        routine stops there. Each switch is a round trip to lldb's server: the line's own other starts
        stay on until a step from it comes back to one, which most lines never do."""
        key = (into, function, source, line, at)
        if key not in self.asked:  # the same few lines are stepped from again and again
            every = set(self.at) if into else set(self.functions.get(function, ()))
            own_line = {a for a in self.functions.get(function, ()) if self.at[a] == (source, line)} \
                if key[:4] in self.looping else {at}
            self.asked[key] = frozenset(every - own_line | (own_line & self.entries if into else set()))
        return self.asked[key]

    def looped(self, into, function, source, line, at=None):
        """Notes that a step from the line came back to one of its own line starts in its own frame, where it
        does not end (ends_step): from now on its own are off as it steps. What wanted() now gives."""
        self.looping.add((into, function, source, line))
        self.asked = {key: wanted for key, wanted in self.asked.items() if key[:4] != (into, function, source, line)}
        return self.wanted(into, function, source, line, at)

    def again(self, relation, address, source, line):
        """Whether a step from the line stands at one of the line's own starts in its own frame."""
        return relation == "same" and self.at.get(address) == (source, line)

    def ends_step(self, relation, into, address, source, line):
        """Whether a step from the line ends at the line start at address, reached in a frame that is,
        to the one the step started in: "same", "callee" (called by it), "deeper" or "gone" (it returned,
        or was left by a jump). A deeper frame's lines run on, as `next` runs a call and `step` backs
        out of the run time's code; the line's own rows are no end in its own frame."""
        if relation == "same":
            return not self.again(relation, address, source, line)
        return relation == "gone" or relation == "callee" and into


# The signals whose own action ends a program: each debugger is made to stop at every one of
# them (gdb and lldb let some through unseen), and the walk ends at one the program does not take.
ENDING_SIGNALS = ("SIGHUP", "SIGQUIT", "SIGILL", "SIGABRT", "SIGBUS", "SIGFPE", "SIGUSR1", "SIGSEGV", "SIGUSR2", "SIGPIPE",
                  "SIGALRM", "SIGTERM", "SIGXCPU", "SIGXFSZ", "SIGVTALRM", "SIGPROF", "SIGIO", "SIGPWR", "SIGSYS")

# How often a step gives the program a signal it takes itself before the walk calls it endless:
# a handler that returns to a fault meets it again.
SIGNALS_A_STEP = 50


def signal_number(name):
    """The number of a signal by its name on this system (SIGALRM, or gdb's SIG34), None if unknown."""
    found = getattr(signal, name, None) if name and name.startswith("SIG") else None
    if isinstance(found, int):
        return int(found)
    numbered = re.fullmatch(r"SIG(\d+)", name or "")
    return int(numbered.group(1)) if numbered else None


def program_environment(log, program):
    """The program's environment: the sanitizer's log; and for a program that allocates, glibc's fill of
    what malloc hands out (fill.TUNABLES), which only its heap can tell."""
    out = sanitizer_environment(log)
    if program and fill.allocates(elf.imported(program)):
        out.append(fill.TUNABLES)
    return out


def sanitizer_environment(log):
    """The program's environment entries that send the sanitizer's reports to the log, one file a process."""
    if not log:
        return []
    # its options split at blanks, commas and colons, unless the value is quoted
    quote = next((q for q in "\"'" if q not in log), None)
    if quote is None:
        raise WalkError("the walk's temporary folder %s holds both quote marks, which the sanitizer's options cannot "
                        "carry: set TMPDIR to a folder of a plainer name" % os.path.dirname(log))
    return ["UBSAN_OPTIONS=log_path=%s%s%s:print_stacktrace=0" % (quote, log, quote)]


# How long after a folder's last change its listing is taken as whole while its mtime stays, in ns: far more
# than the tick of a file system's clock.
TRUSTED_AFTER = 1_000_000_000


class Reports:
    """What the undefined-behaviour sanitizer said since the last stop, from the log it writes (log_path)."""

    LINE = re.compile(r"^(.*?):(\d+):(\d+): runtime error: (.*)$")

    def __init__(self, path):
        self.path = path
        self.read = {}
        self.listed = None  # ((the folder's mtime, size, inode), the files) as last listed, once it could be trusted
        self.split = os.path.split(path) if path else None

    def since(self):
        found = []
        for name in self.logs():
            try:
                if os.stat(name).st_size == self.read.get(name):
                    continue  # nothing more since the last stop
                with open(name, encoding="utf-8", errors="replace") as f:
                    f.seek(self.read.get(name, 0))
                    text = f.read()
                    self.read[name] = f.tell()
            except OSError:
                continue
            for line in text.splitlines():
                got = self.LINE.match(line)
                if got:
                    found.append({"kind": "undefined", "line": int(got.group(2)),
                                  "text": "line %s: %s" % (got.group(2), got.group(4)), "lives": None})
        return found

    def logs(self):
        """The log's files, one a process (log_path.PID), listed plainly: glob at every stop is a good part of a step."""
        if not self.path:
            return []
        folder, prefix = self.split
        try:
            # a file made in the folder changes its mtime: unchanged, the listing stands, unless that mtime is
            # so near the listing that a file made after it in the same tick of the clock would leave it as it is
            held = os.stat(folder or ".")
            state = (held.st_mtime_ns, held.st_size, held.st_ino)
            if self.listed is not None and self.listed[0] == state:
                return self.listed[1]
            listing = time.time_ns()
            names = os.listdir(folder or ".")
        except OSError:
            return []
        found = sorted(os.path.join(folder, n) for n in names if n.startswith(prefix + "."))
        self.listed = (state, found) if listing - state[0] > TRUSTED_AFTER else None
        return found


def optimisation_flag(producer):
    """The -O flag that last takes effect in a recorded command line, None for -O0 or none."""
    flags = re.findall(r"(?:^|\s)(-O(?:fast|[0-9sgz])?)(?=\s|$)", producer or "")
    if not flags or flags[-1] == "-O0":
        return None
    return flags[-1]
