"""Steps main in a debugger and records what it shows.

This module knows nothing of any particular debugger: a driver that runs
inside the debugger hands it a session (see Session below) and writes out
the walk that comes back. The walkthrough and the tests read the same walk.
"""

import collections
import copy
import json
import os
import re
import signal

from walk.model import expressions
from walk.model import fill
from walk.model import large
from walk.model import links
from walk.model import memory
from walk.model import model
from walk.model import records
from walk.model import regions
from walk.model import shapes
from walk.system import elf
from walk.system import terminal
from walk.model.model import Frame, Step, Stop

# Enough for a large teaching program; a runaway loop ends here, its steps shown.
MAX_STEPS = 10000

# A deep stack, a recursion run away, is read and shown by this many frames at either end
# (main's end and the innermost), and how many lie between.
EDGE_FRAMES = 3

FORMAT = records.FORMAT

# A frame's bytes read whole at each step, to tell what its new variables held before it,
# up to this many.
FRAME_BYTES = 1 << 16
RED_ZONE = 128
# How far below the innermost frame a pointer still counts as one into the stack, into a frame that returned.
STACK_BELOW = 1 << 20
# A vector or a string of more elements is shown as unreadable: before its construction it holds garbage.
CONTAINER_MOST = 4096

BUILD_HINT = "cmake --workflow --preset debug"


# The names a compiler gives a function's own name (assert's message reads one): no variable of the
# program's, whoever's frame or statics they are listed in.
COMPILER_MADE = frozenset(("__PRETTY_FUNCTION__", "__FUNCTION__", "__func__"))
# What a range-for is made of, by g++ (__for_range, __for_begin, __for_end) and clang (__range1, __begin1,
# __end1): names reserved to the compiler, which lldb does not list and gdb's Python cannot tell from the
# program's own (it gives no DW_AT_artificial).
RANGE_FOR = re.compile(r"__for_(?:range|begin|end)|__(?:range|begin|end)\d+")


def programs_own(values):
    """The values the program declared, the compiler's own left out (a static local is "f's name")."""
    return [v for v in values if v.name.rsplit("'s ", 1)[-1] not in COMPILER_MADE and not RANGE_FOR.fullmatch(v.name)]


class EveryLine:
    def __contains__(self, line):
        return True


EVERY_LINE = EveryLine()


class WalkError(Exception):
    """A condition the user can fix; its text is one line naming the fix."""


NO_DEBUG_INFO = "the program was built without debug information: build it with -g (%s)" % BUILD_HINT


def optimised(what):
    return WalkError("%s: the program was built with optimisation; build it with -O0 (%s)" % (what, BUILD_HINT))


def in_main(stack):
    return len(stack) == 1 and stack[0].function == "main"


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
        self.asked = {}  # (into, function, source, line) -> wanted(), made once: the line starts are filled first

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

    def wanted(self, into, function, source, line):
        """The addresses to stop at for a step from the line: every line start of the program's own
        code with --into, else those of the function stepped in; never the line's own in that function,
        so that a loop on one line runs free, as `next` steps on over a row of the line it started on.
        A call's entry stays wanted with --into, whatever its line: a step into a routine stops there."""
        key = (into, function, source, line)
        if key not in self.asked:  # the same few lines are stepped from again and again
            every = set(self.at) if into else set(self.functions.get(function, ()))
            own_line = {a for a in self.functions.get(function, ()) if self.at[a] == (source, line)}
            self.asked[key] = frozenset(every - own_line | (own_line & self.entries if into else set()))
        return self.asked[key]

    def ends_step(self, relation, into, address, source, line):
        """Whether a step from the line ends at the line start at address, reached in a frame that is,
        to the one the step started in: "same", "callee" (called by it), "deeper" or "gone" (it returned,
        or was left by a jump). A deeper frame's lines run on, as `next` runs a call and `step` backs
        out of the run time's code; the line's own rows are no end in its own frame."""
        if relation == "same":
            return self.at.get(address) != (source, line)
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


class Journal:
    """The steps of a walk, each written to a file as it is recorded, one JSON line flushed at once:
    the walk reads its steps from the file (debugger.Journal), whole or as far as a deadline let it
    go. With a file it keeps only the last step, so that a long walk's records do not pile up in
    the debugger; without one (the tests' scripted sessions) it keeps them all."""

    def __init__(self, path, head, storage):
        self.file = open(path, "a", encoding="utf-8") if path else None  # pylint: disable=consider-using-with
        self.kept = [] if self.file is None else None
        self.last = None
        self.count = 0
        self.storage = storage  # the walk's, as it grows
        self.stored = set()
        self.write({"head": head})

    def __len__(self):
        return self.count

    def write(self, line):
        if self.file is not None:
            self.file.write(json.dumps(line) + "\n")
            self.file.flush()

    def append(self, step):
        self.last = step
        self.count += 1
        if self.file is None:
            self.kept.append(step)
            return
        # only the storage first seen since the last line, before the step that needs it: the reader merges them
        new = {}
        for function, names in self.storage.items():
            for name, where in names.items():
                if (function, name) not in self.stored:
                    self.stored.add((function, name))
                    new.setdefault(function, {})[name] = where
        if new:
            self.write({"storage": new})
        self.write({"step": getattr(step, "record", None) or record(step)})

    def close(self):
        if self.file is not None:
            self.file.close()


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


class Reports:
    """What the undefined-behaviour sanitizer said since the last stop, from the log it writes (log_path)."""

    LINE = re.compile(r"^(.*?):(\d+):(\d+): runtime error: (.*)$")

    def __init__(self, path):
        self.path = path
        self.read = {}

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
        folder, prefix = os.path.split(self.path)
        try:
            names = os.listdir(folder or ".")
        except OSError:
            return []
        return sorted(os.path.join(folder, n) for n in names if n.startswith(prefix + "."))


def optimisation_flag(producer):
    """The -O flag that last takes effect in a recorded command line, None for -O0 or none."""
    flags = re.findall(r"(?:^|\s)(-O(?:fast|[0-9sgz])?)(?=\s|$)", producer or "")
    if not flags or flags[-1] == "-O0":
        return None
    return flags[-1]


class Walk:
    """One walk through main; run() returns it as plain data."""

    def __init__(self, session, into=False, max_steps=MAX_STEPS, sanitizer_log=None, journal=None, version=None,
                 console=None, compiled=None):
        self.s = session
        # a learner's file the walk compiled: [the path its debug information names, the learner's name for it]
        self.compiled = compiled
        session.is_own = self.is_own
        session.own_source = self.own_source
        self.console = console  # the program's terminal: what it wrote and read at each stop (terminal.Console)
        self.journal = journal  # where each step is written as it is recorded
        self.version = version
        self.reports = Reports(sanitizer_log)
        self.into = into
        self.max_steps = max_steps
        self.taken = 0
        self.lines = None
        self.storage = {}
        self.own = None
        self.last_main = None
        self.watch = memory.Watch(session)
        self.pointer_size = 8
        self.frames = {}  # (function, cfa) -> [lines run, line last stood on] of each own frame on the stack
        self.held = {}  # frame key -> {(name, declared, address): Value as the last step left it, in sight or not}
        self.heap = None
        self.global_values = []  # as the session lists them, read again at each step
        self.gone = []  # (what, start, end) of each frame that returned: a pointer into one dangles
        self.below = None  # (what, start, end) of the stack below the innermost frame's: frames that returned there
        self.snapshots = {}  # frame key -> (start, bytes) of its storage as the step before left it
        self.in_sight = {}  # frame key -> the names of its values the step before
        self.unwritten = {}  # (frame key, name, declared, address) -> the places of the leaves of a variable
        #                      declared without a value that nothing has written yet
        self.literals = {}  # address -> the string literal region there
        self.statements = {}  # function -> the lines that hold its code
        self.read_faults = []  # the step's reads of a variable never given a value
        self.fill = None  # what the program's stack holds until it is stored to, when the walk knows (fill.py)
        self.places = []  # (address, size) of the places the step's line assigns through subscripts and pointers
        self.scopes = {}  # frame key -> (the variables ever in sight, those in sight at the step before,
        #                   those back in sight whose declaration has not run again), each (name, declared, address)
        self.line_reading = 0
        self.made_from = {}  # (region id, name, declared, address) of a pointer -> (region id, array) it was made from
        self.pointer_values = {}  # the same -> the address it held the step before
        self.about = None  # head(), as the walk begins
        self.frame_ids = {}  # frame key -> the id its frame was last shown by
        self.last_record = None  # the step before's record: the memory its line's reads are judged by
        self.resolved = {}  # source path -> the file it names, resolved
        self.pages = large.Storage(session)  # how a large object is read
        self.kept = {}  # (address, size) -> large.Kept: the pages of each large object as the last step left them
        self.reading = 0  # counts the steps read: each reads a large object's pages once
        self.opaque = []  # opaque_words as main's last step left them

    # -- reading what the debugger shows ------------------------------------

    def source_lines(self):
        """The source's lines, read once: the table, the page and the pictures all show these."""
        if self.lines is None:
            try:
                with open(self.s.source_path(), "rb") as f:
                    self.lines = lines_of(f.read())
            except OSError as err:
                raise WalkError("cannot read the program's source %s: %s" % (self.s.source_path(), err.strerror))
        return self.lines

    def text(self, line):
        lines = self.source_lines()
        return lines[line - 1].strip() if 1 <= line <= len(lines) else ""

    def refuse_another_main(self):
        """The walk shows the file it compiled, never one its debug information names instead: a main
        that a header defines, perhaps under a #line naming any file at all, is refused unread."""
        if self.compiled is None:
            return
        named, (path, shown) = self.s.source_path(), self.compiled
        if not named or os.path.realpath(named) != os.path.realpath(path):
            raise WalkError("main is not in %s: its debug information places it in %s; define main in %s itself to walk it"
                            % (shown, named or "no file", shown))

    def is_own(self, place):
        """Whether a frame runs the program's own source, not the run time's or a library's."""
        if not place.line or not place.source:
            return False
        return self.own_source(place.source)

    def own_source(self, source):
        """Whether a source file is the program's own: main's. The walk shows that file's lines
        alone, so a routine of a header beside it is run through as a library's is, not shown
        with lines of main's file that happen to bear its numbers."""
        if self.own is None:  # a driver may ask as the session starts
            self.own = os.path.realpath(self.s.source_path())
        resolved = self.resolved.get(source)
        if resolved is None:
            # resolved once a path: at every stop it is a good part of a step by stops
            resolved = self.resolved[source] = os.path.realpath(source)
        return resolved == self.own

    def read_frame(self, level, place, executed, faulted=False):
        """The frame's values, each read from its storage and marked set once its declaring line has run.
        In the frame a signal stopped (faulted), storage that is not there was never set: a call
        that ran out of stack faults before its prologue has stored anything."""
        values = programs_own(self.s.values(level))
        known = self.storage.setdefault(place.function, {})
        statements = self.statements.get(place.function)
        if statements is None:
            statements = self.statements[place.function] = set(self.s.statement_lines(place.function))
        for value in values:
            value.is_set = declared(value.decl_line, executed, statements)
            if value.optimised_out or value.address is None:
                raise optimised("%s is optimised out" % value.name)
            if value.is_set:
                # where it lives once its line has run: a reference's storage is what it is bound to
                known.setdefault(value.name, value.storage())
            if value.kind != "other":
                if self.read_value(value):
                    pass
                elif faulted or value.reference:
                    # a reference not yet bound, to memory that is not there: one declared on a routine's
                    # first line (a range-for's, in a routine of one line) is in sight as the routine begins
                    value.is_set = False
                elif value.is_set:
                    raise WalkError("%s cannot read %s at line %d: walk a plain debug build (%s)"
                                    % (self.s.name, value.name, place.line, BUILD_HINT))
            value.handle = None  # the debugger's own value is of this stop only
        return Frame(place.function, place.line, values)

    def read_value(self, value):
        """Reads a value from its storage, a container's elements from its buffer; False where it cannot be read."""
        if value.kind in ("vector", "string"):
            if not value.is_set:
                return True  # garbage until it is constructed: its printer is not asked
            if value.length is None:
                value.buffer, value.length = self.s.container(value)
            if value.length is None:
                value.value = None
                return True
            size = value.shape.element.size * (value.length or 0)
            data = self.s.read_memory(value.buffer, size) if size and value.buffer is not None else b""
            if data is None:
                return False
            value.decode_elements(data)
            return True
        if large.is_large(value):
            return self.read_large(value)
        data = self.s.read_memory(value.address, value.size)
        if data is None:
            return False
        value.decode(data)
        return True

    def read_large(self, value):
        """Reads a large array's pages (large.Kept), once a step; its record keeps a few elements, chosen
        as the step is marked (keep_large)."""
        key = (value.address, value.size)
        kept = self.kept.get(key)
        if kept is None or kept.frozen:
            kept = self.kept[key] = large.Kept(value.address, value.size)
        if not kept.refresh(self.pages, self.reading):
            return False
        value.large, value.data, value.value = kept, None, []
        return True

    def redeclared(self, key, frame, line_ran):
        """A variable of a block the frame left and came back into (a loop's body, at its next pass) is a new
        one, not yet set until its declaration runs again: it does not hold what last pass left it. line_ran:
        the line the frame ran at this step, None for one that ran none (a caller, while a routine steps)."""
        ever, last, pending = self.scopes.setdefault(key, (set(), set(), set()))
        statements = self.statements.get(frame.function, ())
        now = set()
        for value in frame.values:
            ident = (value.name, value.decl_line, value.address)
            now.add(ident)
            if ident in ever and ident not in last and not value.argument:
                pending.add(ident)
            if ident in pending and line_ran is not None and \
                    (line_ran == value.decl_line or value.decl_line not in statements and line_ran > value.decl_line):
                pending.discard(ident)
            if ident in pending:
                value.is_set = False
        ever |= now
        last.clear()
        last |= now

    def settle(self, key, frame, line_text, places=()):
        """Of each variable declared without a value (int x;), the bytes no store has written yet (a
        large.Unwritten each): with the stack's fill known (fill.py), a byte is written once it holds other
        than its fill, else once it differs from what the step before left there; and what the line assigns,
        by the variable's name or at the places (address, size) its subscripts and pointers name, is written
        where nothing on the line decides whether it runs.
        A leaf none of whose bytes is written is not yet set, and a variable none of whose leaves is, neither."""
        before = self.snapshots.get(key)
        seen = self.in_sight.get(key, set())
        self.in_sight[key] = {(v.name, v.decl_line, v.address) for v in frame.values if v.is_set}
        reads = memory.read_in(line_text)
        # what the line assigns, where nothing on it decides whether it runs: a store of the fill itself, or
        # of what the step before left there, changes no byte
        assigned = memory.assigned_surely(line_text)
        for value in frame.values:
            name = (key, value.name, value.decl_line, value.address)
            if not value.is_set or value.argument or value.kind in ("vector", "string", "other") or value.reference \
                    or value.shape.width:  # a smart pointer is null until given one
                self.unwritten.pop(name, None)
                continue
            fresh = name[1:] not in seen
            if fresh:
                # declared at this step: without a value, nothing has written it yet
                self.unwritten.pop(name, None)
                if not memory.declared_without_value(self.text(value.decl_line), value.name):
                    continue
                self.unwritten[name] = large.Unwritten(value.size)
            left = self.unwritten.get(name)
            if left is None:
                continue  # set from its declaration, or written since
            # a whole scalar or pointer read: an array's or a struct's parts are read one by one
            if value.name in reads and value.large is None and not left.any_written() \
                    and (value.shape.scalar or value.kind == "pointer"):
                old = bytes_at(before, value.address, value.size)
                held = "" if old is None else " (it held %s)" % shown_held(value.shape, old)
                self.read_faults.append({"kind": "read", "text": "line %d reads %s, which was never given a value%s"
                                         % (self.line_reading, value.name, held), "lives": value.name})
            if value.name in assigned:
                left.write(0, value.size)
            for address, size in places:
                if address < value.address + value.size and value.address < address + size:
                    left.write(address - value.address, size)
            if value.large is not None:
                self.settle_large(name, value, left, fresh)
                continue
            if value.data is not None:
                if self.fill is not None:
                    left.note(0, self.fill.stored(value.shape, value.data))
                else:
                    old = bytes_at(before, value.address, value.size)
                    if old is not None and old != value.data:
                        left.note(0, large.ones(old, value.data))
            if left.all_written():
                del self.unwritten[name]
                continue
            unset = unset_leaves(value.shape, left)
            value.held = value.value
            if len(unset) == shapes.leaf_count(value.shape):
                value.is_set = False
            else:
                value.unset = unset or None

    def settle_large(self, name, value, left, fresh):
        """settle() of a large array, a page at a time: with the fill known, each page the step changed (every
        page, at its declaration) for what holds other than the fill; else for what changed."""
        if self.fill is not None:
            for start, stored in value.large.stored_bytes(self.fill, value.shape, whole=fresh):
                left.note(start, stored)
        else:
            for start, changed in value.large.changed_bytes():
                left.note(start, changed)
        if left.all_written():
            del self.unwritten[name]
        elif left.any_written():
            value.unwritten = left
        else:
            value.is_set = False

    def snapshot(self, key, place, frame=None):
        """The frame's storage as the step leaves it, for the next to tell what its new variables held:
        from its stack pointer (less the red zone below it, where a routine that calls none keeps its
        locals on x86-64) to where it begins."""
        if place.sp is None or place.top is None:
            self.snapshots.pop(key, None)
            return
        start = min([place.sp - RED_ZONE] + [v.address for v in (frame.values if frame else ()) if v.address])
        data = self.s.read_memory(start, place.top - start) if 0 < place.top - start <= FRAME_BYTES else None
        if data is None:
            data = self.s.read_memory(place.sp, place.top - place.sp) if 0 < place.top - place.sp <= FRAME_BYTES else None
            start = place.sp
        if data is None:
            self.snapshots.pop(key, None)
        else:
            self.snapshots[key] = (start, data)

    def made_from_now(self, key, pointer, locator, named):
        """The array a pointer was made from: when a line that names an array (or a pointer made from
        one) gives it a new value that lies in or next to that array, it stands in that array from then
        on, whatever lies where it points (tab - 1 is position -1 of tab)."""
        if self.pointer_values.get(key) != pointer.value:
            self.pointer_values[key] = pointer.value
            arrays = [(r.id, v.name) for r in locator.every for v in r.values if v.kind == "array" and v.name in named]
            arrays += [self.made_from[k] for k in list(self.made_from) if k[1] in named and k != key]
            self.made_from.pop(key, None)
            for within in arrays:
                if locator.find(pointer.shape.element, pointer.value, within=within).array == within[1]:
                    self.made_from[key] = within
                    break
        return self.made_from.get(key)

    def regions(self, frames, label, line_text=""):
        """The step's regions besides its frames: the globals, the heap's blocks, the string literals pointed at."""
        out = []
        if self.global_values:
            values = []
            for value in self.global_values:
                now = copy.copy(value)
                if value.kind != "other":
                    self.read_value(now)
                values.append(now)
            out.append(regions.Region("globals", "globals", "globals and statics", values))
        seen = [v for f in frames for v in f.values] + [v for r in out for v in r.values]
        if self.heap is not None:
            self.heap.apply(self.s.allocations_since(), label, self.text)
            out.extend(self.heap.regions(seen, self.places if line_text else ()))
        known = regions.places(list(frames) + out)
        # a char pointer anywhere: a variable, an element of an array of them, a member, a node's field
        for address, element in regions.pointer_targets(seen + [v for r in out if r.kind == "heap" for v in r.values]):
            if element is not None and element.kind == "char" and not any(p.start <= address < p.end for p in known):
                literal = self.literal(address)
                if literal is not None and literal not in out:
                    out.append(literal)
        return out

    def literal(self, address):
        """The string literal at the address, a region of its own, when the program's read-only data holds it."""
        for start, region in self.literals.items():
            if start <= address < start + region.values[0].size:
                return region
        if self.s.section(address) not in (".rodata", ".rdata"):
            return None
        data = self.s.read_memory(address, regions.LONGEST_LITERAL) or b""
        end = data.find(b"\0")
        if end < 0:
            return None
        text = data[:end + 1]
        shape = shapes.Shape("array", len(text), element=shapes.Shape("char", 1), dims=[len(text)])
        value = model.Value('"%s"' % text[:-1].decode("utf-8", "replace"), "array", 0, address, len(text), None, shape=shape)
        value.decode(text)
        region = regions.Region("literal#%d" % (len(self.literals) + 1), "literal", "string literal", [value])
        self.literals[address] = region
        return region

    def resolve(self, every, line_text=""):
        """Where each pointer points, and what each reference is another name for, among every region."""
        named = memory.names_in(line_text)
        locator = regions.Locator(every, self.dead())  # indexed once: the step's every pointer is looked up in it
        for region in every:
            for value in region.values:
                if not value.is_set:
                    continue
                if value.kind == "pointer":
                    key = (region.id, value.name, value.decl_line, value.address)
                    within = self.made_from_now(key, value, locator, named)
                    self.place_pointers(value, locator, within=within)
                    if within is None and (value.points.region or "").startswith("heap#"):
                        # it points into that block until it is given another value: freed, and another
                        # block made where it lay, it dangles
                        self.made_from[key] = (value.points.region, value.points.array)
                elif value.reference:
                    refers = locator.find(value.shape, value.address, skip=value, dead=False)
                    value.refers = refers if refers.region is not None else None
                    self.place_pointers(value, locator)  # what it names may hold pointers: a range's vector of them
                else:
                    self.place_pointers(value, locator)
        # the positions of each large array the pointers stand in: its record keeps their elements
        spots = {}
        for region in every:
            for value in region.values:
                found = [value.points] if value.kind == "pointer" and value.is_set else list((value.pointees or {}).values())
                for points in found:
                    if points is not None and points.region is not None and points.position is not None:
                        spots.setdefault((points.region, points.array), set()).add(points.position)
        for region in every:
            for value in region.values:
                if value.large is not None:
                    value.pointed = spots.get((region.id, value.name), ())

    def reach_large(self, frames, others):
        """Keeps too, of each large array, the elements the line the innermost routine stands at reaches by
        subscript (expressions.reaches: tab[i]), whose values the table shows beside the routine's."""
        large_values = [(r.id, v) for r in list(frames) + list(others) for v in r.values if v.large is not None]
        if not large_values or len(frames) < 2:
            return
        now = {"sub": 0, "frames": [f.json() for f in frames], "regions": [r.json() for r in others]}
        for _, place in expressions.reaches(now, self.source_lines(), left_out=True):
            for region, value in large_values:
                if place.region != region or not (place.path or "").startswith(value.name + "["):
                    continue
                index = [int(k) for k in re.findall(r"\[(\d+)\]", place.path[len(value.name):])][:len(value.dims)]
                position = 0
                for k, n in zip(index, value.dims):
                    position = position * n + k
                value.pointed = set(value.pointed) | {position}

    def keep_large(self, value, before, every):
        """What a large array's record keeps at this step (large.keep), and where its kept pointers point:
        the places of its leaves the step changed."""
        changed = large.keep(value, before, value.unwritten, value.pointed)
        value.pointees = {place: regions.locate(leaf.element, address, every, self.dead())
                          for place, leaf, address in large.pointer_leaves(value)} or None
        value.value = large.elements(value, value.unwritten) if value.is_set else None
        return changed

    def returns(self, every):
        """What each routine that returned since the last step returned, from the registers it left:
        {"function", "frame": the id it was shown by, "value": a value record named by the function,
        or None and "not_shown": why}. A pointer is shown by what it points at, a returned frame's as dangling."""
        out = []
        for got in self.s.returns_since():
            function = got["key"][0]
            entry = {"function": function, "frame": self.frame_ids.get(got["key"])}
            data, why = shapes.returned(got["shape"], got["registers"], self.pointer_size == 8)
            if data is None:
                entry.update(value=None, not_shown=why)
            else:
                value = model.Value(function, got["shape"].kind, None, None, got["shape"].size, None, shape=got["shape"])
                value.decode(data)
                self.place_pointers(value, regions.Locator(every, self.dead()))
                entry["value"] = value.json()
            out.append(entry)
        return out

    def dead(self):
        """Where a pointer dangles into a frame that returned: the frames the walk saw return, the latest
        last, and below them the stack under the innermost frame, which only frames that returned have used
        (the routines main stepped over)."""
        return ([self.below] if self.below else []) + self.gone

    @staticmethod
    def place_pointers(value, locator, within=None):
        """Where a pointer points, or each pointer inside an array or a struct, among the step's regions (a Locator)."""
        if value.kind == "pointer":
            value.points = locator.find(value.shape.element, value.value, within=within)
        elif value.large is not None:
            return  # its kept elements' pointers are placed once they are chosen (keep_large)
        elif value.kind in ("array", "vector") and value.shape.element.scalar:
            value.pointees = None  # no pointer among its elements: nothing to look for in each
        elif value.kind in ("array", "struct", "vector") and value.value is not None:
            inner = {}
            shape = value.shape if value.kind != "vector" else None
            leaves = shapes.leaves(shape) if shape is not None else shapes.leaves(value.shape.element) * len(value.value)
            for k, (x, (_, _, leaf)) in enumerate(zip(model.flatten(value.value), leaves)):
                if leaf.kind == "pointer" and isinstance(x, int):
                    inner[k] = locator.find(leaf.element, x)
            value.pointees = inner or None

    # -- stepping -----------------------------------------------------------

    def stack(self):
        return as_stack(self.s.stack())

    def step(self, into=None):
        self.taken += 1
        self.s.step(self.into if into is None else into)
        return self.stack()

    def own_frames(self, stack):
        """(level, place) of each frame of the program's own code, main's first."""
        return [(stack.level(k), place) for k, place in reversed(list(enumerate(stack))) if self.is_own(place)]

    def frames_of(self, stack, executed_main, faulted=False, label="", line_ran=0, inside=False):
        """The own frames of the stack, read, and where it left frames out: None, or {"frames": how
        many, "at": the index in the frames read of the first after them}. When the debugger can no
        longer find main's frame (a return address overwritten), main's values are read from their
        storage as last seen."""
        own = self.own_frames(stack)
        frames = []
        keys = []  # each frame's key and the lines it has run, for its marks
        left_out = None
        if self.last_main is not None and not any(place.function == "main" for _, place in own):
            main = copy.deepcopy(self.last_main)
            for value in main.values:
                if value.large is not None:
                    self.read_large(value)
                    continue
                data = self.s.read_memory(value.address, value.size) if value.kind != "other" else None
                if data is not None:
                    value.decode(data)
                value.is_set = value.decl_line in executed_main
            main.id = "main"
            frames.append(main)
            keys.append((MAIN, executed_main))
        ran_in = []  # (key, place, frame, whether it ran the step's line) of each frame read
        for level, place in own:
            if stack.hidden and left_out is None and level < EDGE_FRAMES:
                left_out = {"frames": stack.hidden, "at": len(frames)}
            main = place.function == "main" and level == stack.depth - 1
            # a frame the walk did not step through (a fault inside a call) ran all it declares
            executed = executed_main if main else self.frames.get((place.function, place.cfa), [EVERY_LINE])[0]
            frame = self.read_frame(level, place, executed, faulted and level == 0)
            if place.cfa is not None:
                frame.return_slot = place.cfa - self.pointer_size
            # counted from main among the program's own frames, those a deep stack left out too
            frame.id = "main" if main else "%s#%d" % (place.function, len(frames) + (stack.hidden if left_out else 0))
            key = MAIN if main else (place.function, place.cfa)
            self.frame_ids[key] = frame.id
            ran = level == 0 or main and not inside
            self.redeclared(key, frame, line_ran if ran else None)
            frames.append(frame)
            keys.append((key, executed))
            ran_in.append((key, place, frame, ran))
        # what the line assigns through its subscripts and pointers, where they stood as it began; none when
        # something on it decides whether the assignment runs
        text = self.text(line_ran) if line_ran else ""
        self.places = expressions.written_places(text, self.last_record, frames[-1].id if frames else "main") \
            if text and not memory.conditional(text) else []
        self.line_reading = line_ran
        for key, place, frame, ran in ran_in:
            self.settle(key, frame, text if ran else "", self.places)
            self.snapshot(key, place, frame)
        if stack.hidden and left_out is None:
            left_out = {"frames": stack.hidden, "at": len(frames)}
        innermost = stack[0].sp if stack and stack[0].sp else None
        self.below = ("a frame that has returned", innermost - STACK_BELOW, innermost) if innermost else None
        # a frame gone since the step before is gone for the pointers this step shows, too
        live = {key for key, _ in keys}
        for key in [k for k in self.held if k[0] != "region" and k not in live and k != MAIN and not stack.hides(k[1])]:
            self.returned(key)
            del self.held[key]
        others = self.regions(frames, label, self.text(line_ran) if line_ran else "")
        self.resolve(list(frames) + others, self.text(line_ran))
        if inside:
            self.reach_large(frames, others)
        self.mark([(key, frame, executed) for (key, executed), frame in zip(keys, frames)], stack, others)
        return frames, left_out, others

    def mark(self, keyed, stack, others=()):
        """Marks what the step changed: each value against what its storage held at the step before,
        read then whether its name was in scope or not. A variable of a loop's body, back in scope
        with what last pass left it, is no change; nor is one of a frame a deep stack left out meanwhile.
        The values of the other regions are marked against the step before too."""
        seen, ran = {}, {}
        every = [frame for _, frame, _ in keyed] + list(others)
        for key, frame, executed in keyed + [(("region", r.id), r, EVERY_LINE) for r in others]:
            ran[key] = executed
            held = self.held.setdefault(key, {})
            seen.setdefault(key, set())
            for value in frame.values:
                name = (value.name, value.decl_line, value.address)
                if value.large is not None:
                    value.changed = self.keep_large(value, held.get(name), every)
                else:
                    value.changed = changed_from(held.get(name), value)
                held[name] = value
                seen[key].add(name)
        for key in list(self.held):
            if key not in seen and key != MAIN and not stack.hides(key[1]):
                if key[0] != "region":
                    self.returned(key)
                del self.held[key]  # returned, or freed long since
        for key, names in seen.items():
            held = self.held[key]
            for name in held:
                if name not in names:
                    held[name] = self.reread(held[name], ran[key])

    def returned(self, key):
        """Notes the storage of a frame that returned: a pointer into it dangles."""
        values = [v for v in self.held[key].values() if v.address is not None and v.size]
        if values:
            start = min(v.address for v in values)
            end = max([v.address + v.size for v in values] + [key[1] or 0])
            self.gone.append(("%s's frame, which has returned" % key[0], start, end))
        self.snapshots.pop(key, None)
        self.in_sight.pop(key, None)
        self.scopes.pop(key, None)
        for name in [n for n in self.unwritten if n[0] == key]:
            del self.unwritten[name]

    def reread(self, value, executed):
        """A copy of a value out of scope, as its storage holds it now: set once its declaring line has run."""
        now = copy.copy(value)
        now.is_set = value.decl_line in executed
        if value.kind != "other" and value.address is not None:
            self.read_value(now)
        return now

    def record(self, number, sub, function, line, stack, executed_main, read="after", stop=None):
        label = str(number) if sub is None else "%d.%d" % (number, sub)
        self.reading += 1
        frames, left_out, others = self.frames_of(stack, executed_main, faulted=stop is not None and stop.kind == "signal",
                                                  label=label, line_ran=line, inside=sub is not None)
        # the pages of what this step did not read are gone with it: a frame returned, a block freed
        self.kept = {key: kept for key, kept in self.kept.items() if kept.reading == self.reading}
        step = Step(number, sub, function, line, self.text(line), frames, read=read, stop=stop)
        step.regions = others
        step.left_out = left_out
        # who wrote: the routine stepped, or the one a fault stopped in, or main's step
        writer = function if sub is not None else frames[-1].function if len(frames) > 1 else "step %d" % number
        step.returns = self.returns(list(frames) + others)
        step.faults = self.read_faults + self.watch.after(step, writer) + self.reports.since()
        self.read_faults = []
        now = record(step)
        now["links"] = links.structures(now)
        if sub is None:
            self.opaque = self.opaque_words(frames, others)  # as main's last step leaves them: what still reaches the heap
        # the frame that ran the line: the routine stepped, or main for main's step
        ran = frames[-1].id if sub is not None and frames else "main"
        step.faults += expressions.stray_reads(step.text, line, self.last_record, now, ran)
        step.faults += self.heap_writes(step.text, line, now, ran)
        step.faults += self.heap.faults if self.heap is not None else []
        self.last_record = now
        step.console = self.console_since()
        if stop is not None and stop.kind == "signal" and stop.address is not None:
            stop.lives = self.watch.lives(stop.address, frames)
        self.place_signal(stop, stack)
        # the record made once: the journal writes it as it stands now, with what came since it was made
        now["stop"], now["console"] = step.stop.json(), step.console
        step.record = now
        return step

    def opaque_words(self, frames, others):
        """What reaches the heap where the walk reads no pointers (Heap.reached_by_words): a variable of a
        type it does not read, by the name the step shows it by; a block no pointer typed."""
        if self.heap is None:
            return []
        opaque = [(v.name if f.id == "main" or f.kind != "frame" else "%s's %s" % (f.function, v.name), v)
                  for f in list(frames) + [r for r in others if r.kind == "globals"] for v in f.values if v.kind == "other"]
        return self.heap.reached_by_words(opaque, self.pointer_size)

    def heap_writes(self, text, line, now, ran):
        """The marks of the line's writes through a pointer outside the heap block it stands in, or into what is
        gone (a freed block, a vector's old buffer, a frame that returned), where nothing on the line decides
        whether they run; those outside a frame's array the memory of the frames tells (memory.Watch)."""
        if memory.conditional(text):
            return []
        return [mark for mark in expressions.stray_reads(text, line, self.last_record, now, ran, writes=True)
                if mark.get("array") is None or mark["array"].startswith("#")]

    def place_signal(self, stop, stack):
        """A signal that came in code not the program's own (the C library's, the run time's) is placed
        in the program's frame that called that code: each debugger names such code its own way, or
        not at all without its separate debug information, and its lines are not the program's."""
        if stop is None or stop.kind not in ("signal", "debugger") or not stack or self.is_own(stack[0]):
            return
        caller = next((place for place in stack if self.is_own(place)), None)
        stop.function, stop.line = (caller.function, caller.line) if caller is not None else (None, None)
        stop.in_library = True

    def console_since(self, final=False):
        """What the program wrote and read since the last stop (None when nothing), read at each stop
        it is recorded at: what comes at a stop the walk does not record goes with the next it does."""
        if self.console is None:
            return None
        try:
            return self.console.mark(final)
        except (OSError, ValueError) as err:
            raise WalkError("the walk lost the program's terminal (%s): walk again" % err) from None

    def enter(self, stack):
        """Notes the own frames on the stack, forgetting those that returned."""
        live = set()
        for level, place in self.own_frames(stack):
            if level == stack.depth - 1 and place.function == "main":
                continue
            key = (place.function, place.cfa)
            live.add(key)
            if key not in self.frames:
                entry = self.s.function_line(place.function)
                self.frames[key] = [{entry}, entry]
                self.s.watch_return(level, key)
        for key in list(self.frames):
            # one a deep stack leaves out is still there, with the lines it has run
            if key not in live and not stack.hides(key[1]):
                del self.frames[key]

    def walk_into(self, number, executed_main, steps, calling_line):
        """Steps through the routines main's step `number` entered, recording each stop in the program's own code."""
        sub = 1
        stack = self.stack()
        depth = 1
        while True:
            stack, sub, depth = self.routines_of(number, executed_main, steps, stack, sub, depth)
            if stack and not in_main(stack) and self.taken >= self.max_steps:
                return stack
            self.enter(stack)
            # A debugger may stop on the return in the middle of the calling line
            # (lldb does, where the caller still pops the arguments; both do, backing
            # out of the run time's code): the rest of that line belongs to the same
            # step, and may call again (a constructor's, a destructor's helpers)
            if not (in_main(stack) and stack[0].line == calling_line and self.s.stop().kind == "step") \
                    or self.taken >= self.max_steps:
                return stack
            stack = self.step()

    def routines_of(self, number, executed_main, steps, stack, sub, depth):
        """The stops inside the routines a step of main entered, recorded, until main is the innermost
        frame again, or the step limit: (stack, sub, depth) then."""
        # main may be out of the debugger's sight while a routine runs with its return address overwritten
        backed = False  # whether the last stop backed out of the run time's or a library's code
        while stack and not in_main(stack) and self.s.stop().kind == "step":
            if self.taken >= self.max_steps:
                return stack, sub, depth
            if not self.is_own(stack[0]):
                # the run time's or a library's code: back out to the program's own
                self.taken += 1
                self.s.step_out()
                stack = self.stack()
                backed = True
                continue
            self.enter(stack)
            place = stack[0]
            lines = self.frames[(place.function, place.cfa)]
            # A return to the line that called is the rest of that line, not a stop of
            # its own: gdb steps on to the next line, lldb stops there; so is the middle
            # of a line backed out to from the library code it called (a push_back)
            rest = backed and not place.at_start and lines[1] == place.line
            backed = False
            if not rest and (stack.depth >= depth or lines[1] != place.line):
                steps.append(self.record(number, sub, place.function, lines[1], stack, executed_main))
                sub += 1
            depth = stack.depth
            lines[1] = place.line
            lines[0].add(place.line)
            stack = self.step()
        return stack, sub, depth

    def run(self):
        s = self.s
        s.start()
        self.refuse_another_main()
        producer = s.producer()
        flag = optimisation_flag(producer)
        if flag:
            raise optimised("its compile unit records %s" % flag)
        lines = s.statement_lines("main")
        if not lines:
            raise WalkError("the program has no line information for main: build it with debug information (%s)" % BUILD_HINT)
        self.own = os.path.realpath(s.source_path())
        self.heap = regions.Heap(s, self.own_source, self.read_large)
        self.heap.fill = fill.HEAP if s.filled_heap else None
        self.global_values = programs_own(s.globals())
        self.pointer_size = s.pointer_size()
        self.watch.pointer_size = self.pointer_size
        self.fill = fill.of_producer(producer, self.pointer_size)
        self.watch.fill = self.fill
        # The first line holds main's prologue. The last holds its epilogue:
        # on a line of its own (a closing brace) it is no step; shared with
        # the return statement, it returns at once, so its values are read as
        # it begins, the last moment the debugger can see main.
        last = lines[-1]
        closing = last if self.text(last) == "}" else None
        self.about = self.head()  # while main's source is the debugger's current one
        before_main = self.console_since()  # what the program's own start wrote
        steps = Journal(self.journal, self.about, self.storage)
        # main's parameters are set as it begins
        executed = {s.function_line("main")}
        stack = self.stack()
        if stack:
            self.snapshot(MAIN, stack[0])  # what main's storage holds before its first line runs
        number = 0
        end = None
        line = stack[0].line if stack else None
        while in_main(stack) and stack[0].line != closing:
            line = stack[0].line
            if self.taken >= self.max_steps:
                end = Stop("cut", by="max-steps")
                break
            number += 1
            ran_before = line in executed
            executed.add(line)
            if line == last:
                # read as the line begins: what it declares is not yet set
                steps.append(self.record(number, None, "main", line, stack, executed if ran_before else executed - {line},
                                         read="before"))
                break
            stack = self.step()
            if self.into and stack and not in_main(stack) and s.stop().kind == "step":
                # the calling line has not finished: what it declares is not yet set
                stack = self.walk_into(number, executed if ran_before else executed - {line}, steps, line)
            stop = s.stop()
            if gone(stop):
                # nothing of the program is left to read: the line did not finish
                end = stop
                end.line = line
                break
            if stop.kind in ("signal", "debugger"):
                # the line did not finish: what it declares is not yet set
                if not ran_before:
                    executed.discard(line)
                steps.append(self.record(number, None, "main", line, stack, executed, stop=stop))
                end = stop
                break
            if not in_main(stack):
                if stack and not in_main(stack) and self.taken >= self.max_steps:
                    end = Stop("cut", by="max-steps")
                elif not stack:
                    # it ended inside the step: exit() or the like
                    end = s.stop()
                    end.line = line
                break
            step = self.record(number, None, "main", line, stack, executed)
            self.last_main = step.frames[0]
            steps.append(step)
        if end is None:
            end = self.run_on(line, steps)
        steps.close()
        self.pages.close()
        result = self.result(steps, end, end.status)
        if end.kind == "exit":
            result["heap_at_end"] = self.at_end(steps)
        if self.console is not None:
            result["console"] = self.console.summary(before_main, self.console_since(final=True))
        return result

    def run_on(self, line, steps):
        """How the program ends once the walk stops stepping it, on main's `line`: main returns and
        the program exits, or it exits or dies before main can return (exit, _exit, a signal)."""
        s = self.s
        stack = s.stack()
        # a stop inside a call main made: back out to main first
        for _ in range(len(stack)):
            if not stack or in_main(stack) or s.stop().kind != "step":
                break
            s.step_out()
            stack = s.stack()
        if in_main(stack) and s.stop().kind == "step":
            line = stack[0].line
            s.step_out()  # main's last line runs: main returns, or the program ends inside it
            stack = s.stack()
        if s.stop().kind == "exit":
            self.heap_after()
        if s.stop().kind == "exit" or gone(s.stop()):
            end = s.stop()
            end.line = line  # main never returned
            return end
        if s.stop().kind == "step":
            self.heap_after()  # what main's destructors freed as it returned
            status = s.finish()
            if s.stop().kind in ("step", "exit"):
                return Stop("exit", status=status)
            if gone(s.stop()):
                return s.stop()
        end = s.stop()
        self.place_signal(end, s.stack())
        # on the line main leaves by, after the last moment its values were read
        if end.address is not None:
            end.lives = self.watch.lives(end.address, steps.last.frames if steps.last else [])
        return end

    def heap_after(self):
        """Notes the blocks freed since main's last step."""
        if self.heap is not None:
            self.heap.apply(self.s.allocations_since(), "end", self.text)

    def at_end(self, steps):
        """The blocks still allocated as the program ended, and what reached each at main's last step."""
        last = getattr(steps.last, "record", None) if steps.last is not None else None
        if last is None or self.heap is None:
            return []
        freed = {b.id for b in self.heap.blocks if b.freed is not None}
        return [b for b in links.at_end(last, self.opaque) if b["region"] not in freed]

    def head(self):
        """What a walk says of itself before its first step."""
        s = self.s
        return {"format": FORMAT, "debugger": s.name, "debugger_version": self.version, "program": s.program, "source": s.source_path(),
                "lines": self.source_lines(), "max_steps": self.max_steps, "stepping": s.stepping,
                **({"stepping_note": s.stepping_note} if s.stepping_note else {})}

    def result(self, steps, end, status):
        """The walk; its steps are in the journal's file when it has one."""
        return {
            **self.about,
            **({"steps": [getattr(step, "record", None) or record(step) for step in steps.kept]} if steps.kept is not None else {}),
            "storage": self.storage,
            "end": end.json(),
            "exit_status": status,
        }


# No terminal or picture shows a control character as itself: the blanks among them are
# shown as a space, the others as the replacement character.
BLANKS = re.compile("[\x0b\x0c\r]")
CONTROL = re.compile("[\x00-\x08\x0e-\x1f\x7f-\x9f]")


# g++ and clang both end a line at a carriage return alone, as old Macs saved them.
LINE_END = re.compile(rb"\r\n|\n|\r")


def gone(stop):
    """Whether the program the walk stepped is gone at the stop, though the debugger may hold its process:
    a signal ended it outright, it replaced itself with another program, or the debugger that held it ended."""
    return stop.kind == "exec" or stop.kind == "signal" and bool(stop.killed) or stop.kind == "debugger" and bool(stop.ended)


def lines_of(data):
    """A source's lines as the compiler counts them, at each newline, carriage return or both (a
    form feed ends none), decoded with replacement, whatever their bytes: Latin-1, a NUL, an escape."""
    lines = LINE_END.split(data)
    if lines[-1] == b"":
        lines.pop()
    out = []
    for raw in lines:
        text = raw.decode("utf-8", "replace")
        out.append(CONTROL.sub("\ufffd", BLANKS.sub(" ", text)))
    return out


# The key of main's frame among those the walk holds values of.
MAIN = ("main", None)


COMPOSITE = ("array", "struct", "vector", "string")


def changed_from(before, value):
    """What a step changed of a value, given the value as the step before left its storage: for an
    array, a struct or a container the places of its leaves that changed, else whether it did. A value
    set since counts whole; one not yet set, or a leaf not yet written, is no change."""
    if not value.is_set:
        return [] if value.kind in COMPOSITE else False
    fresh = before is None or not before.is_set
    if value.kind in COMPOSITE:
        now = leaves_shown(value)
        was = None if fresh else leaves_shown(before)
        if was is None:
            return [k for k, x in enumerate(now) if x is not UNWRITTEN]
        if len(was) != len(now):
            # a block realloc grew or a vector that grew: what it kept changed only where its value did
            common = min(len(was), len(now))
            return [k for k in range(len(now)) if now[k] is not UNWRITTEN and (k >= common or was[k] != now[k])]
        # runs of leaves compared at C speed first: a step changes few elements of a large array
        out = []
        for base in range(0, len(now), 1024):
            if was[base:base + 1024] != now[base:base + 1024]:
                out.extend(k for k in range(base, min(base + 1024, len(now))) if now[k] is not UNWRITTEN and was[k] != now[k])
        return out
    return fresh or before.value != value.value


UNWRITTEN = object()


def leaves_shown(value):
    flat = model.flatten(value.value)
    if not value.unset:
        return flat
    return [UNWRITTEN if value.unset and k in value.unset else x for k, x in enumerate(flat)]


def unset_leaves(shape, unwritten):
    """The places of the leaves of a value of the shape none of whose bytes is written."""
    return {k for k, (offset, size, _) in enumerate(fill.spans(shape)) if unwritten.unwritten(offset, size)}


def shown_held(shape, data):
    """What a variable never given a value held, as a learner reads it."""
    value = shapes.decode(shape, data)
    if shape.kind == "pointer":
        return "0x%x" % value
    if isinstance(value, dict):
        return "{%s}" % ", ".join(str(v) for v in model.flatten(value))
    return str(value)


def declared(line, executed, statements):
    """Whether a variable's declaration has run: its line has, or, for a line that holds no code
    (int x;), a line after it."""
    if line in executed:
        return True
    if line in statements or executed is EVERY_LINE:
        return executed is EVERY_LINE
    return any(ran > line for ran in executed)


def bytes_at(snapshot, address, size):
    """The bytes at the address in a frame's snapshot, None where it does not reach."""
    if snapshot is None or address is None:
        return None
    start, data = snapshot
    if start <= address and address + size <= start + len(data):
        return data[address - start:address - start + size]
    return None


def record(step):
    """A step as the JSON every view reads (walk/records.py): its frames and its regions."""
    rec = {"step": step.number, "sub": step.sub, "function": step.function, "line": step.line,
           "text": step.text, "read": step.read}
    rec["frames"] = [f.json() for f in step.frames]
    rec["regions"] = [r.json() for r in getattr(step, "regions", ())]
    rec["left_out"] = step.left_out
    rec["stop"] = step.stop.json()
    rec["faults"] = step.faults
    if getattr(step, "returns", None):
        rec["returns"] = step.returns
    rec["console"] = getattr(step, "console", None)
    return rec


def answer(request_path, session_class, version, debugger_error=()):
    """What a driver does inside its debugger: reads the request walk.py wrote,
    walks, and writes the walk, or one line saying what went wrong, where the
    request asks. session_class(request) is the driver's Session."""
    with open(request_path, encoding="utf-8") as f:
        request = json.load(f)
    try:
        session = session_class(request)
        into = request.get("into", request.get("into_foo", False))
        console = terminal.Console(request["terminal"]) if request.get("terminal") else None
        result = Walk(session, into=into, max_steps=request.get("max_steps") or MAX_STEPS,
                      sanitizer_log=request.get("sanitizer_log"), journal=request.get("journal"), version=version,
                      console=console, compiled=request.get("compiled")).run()
    except WalkError as err:
        result = {"error": str(err)}
    except debugger_error as err:
        result = {"error": "%s: %s" % (session_class.name, str(err).splitlines()[0])}
    except Exception as err:  # pylint: disable=broad-except
        result = {"error": "the walk failed inside the debugger: %s: %s" % (type(err).__name__, err)}
    with open(request["output"], "w", encoding="utf-8") as f:
        json.dump(result, f)
