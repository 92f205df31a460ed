"""The session the walk calls inside gdb (core.Session): starts the program and steps it, and reads
its stack, values and memory into the model."""

import bisect
import contextlib
import itertools
import os
import re

import gdb  # pylint: disable=import-error

from walk.system import procfs
from walk.model.core import (BUILD_HINT, CONTAINER_MOST, ENDING_SIGNALS, LANDINGS, NO_DEBUG_INFO, SIGNALS_A_STEP, Instruction, LineStarts,
                             Place, Session, Stack, Unusable, WalkError, kept_levels, program_environment, signal_number,
                             stepping_asked, flow_of)
from walk.model.signals import give_signals, signal_name
from walk.model import fill
from walk.model import shapes
from walk.model.model import Stop, Value
from walk.debuggers.gdb.stepper import LineStop, Stepper
from walk.debuggers.gdb.values import TYPES
from walk.debuggers.gdb.watch import Allocations, Return, SignalCall

# A SIGTRAP sent by a process (raise, kill) and not by the processor: si_code SI_USER or below.
SENT = 0
# kill()'s si_code: a signal gdb itself sent with it (its SIGINT, as it is sent one) is no signal of the program's
SI_USER = 0
# More frames than a signal arrives under: the run time's below a call of the program's
MAX_DEPTH = 100


class GdbSession(Session):
    name = "gdb"
    TABLE_ERRORS = (gdb.error, RuntimeError, ValueError, UnicodeError)
    request_path = None  # where walk.py wrote the request (main sets it): a file beside it is the walk's own

    def __init__(self, request):
        self.remote = request.get("remote")
        self.program = gdb.current_progspace().filename
        self.last_event = None
        self.unwound = None  # the frames of this stop, found once: a deep stack takes long to unwind
        self.innermost = None  # the innermost frame of this stop, found once: the step's loop asks it again and again
        self.signal_seen = None
        self.kept_coming = False  # the last step met a signal the program takes itself, again and again
        self.environment = program_environment(request.get("sanitizer_log"), self.program)
        self.filled_heap = not self.remote and fill.TUNABLES in self.environment
        self.tty = (request.get("terminal") or {}).get("tty")
        self.folder = request.get("folder")  # the program's working folder
        self.memo = {}  # each type's Shape, classified once
        self.sections = None
        self.allocations = None
        self.returns = []  # what watch_return's breakpoints noted since the last question
        self.watching = []
        self.asked = stepping_asked(request)
        self.stepper = None  # the breakpoints a step by stops runs to, once the program is at main
        self.main_frame = None  # (main's frame, where it begins)
        self.own_code = []  # (start, end) of each function of the program's own source, once its line starts are read
        self.at_pc = {}  # pc in that code -> what place() reads of the innermost frame there, the same at every stop
        self.steps_from = {}  # the same -> what step() reads of it
        self.exec_caught = None  # whether a catchpoint stops the program's exec, once the program is at main
        self.debugger = []  # the processes of the debugger above the program, up to the walk
        self.signalling = None  # the signal the program was stopped sending to the debugger
        self.wanted_signals = request.get("signals")  # what the program starts with ignored and blocked
        gdb.events.stop.connect(self.stopped)
        gdb.events.exited.connect(self.stopped)

    def stopped(self, event):
        self.last_event = event
        self.signal_seen = None  # what received() found at this stop, once it has looked
        self.unwound = None  # and its frames
        self.innermost = None

    def newest(self):
        """The innermost frame of this stop."""
        if self.innermost is None:
            self.innermost = gdb.newest_frame()
        return self.innermost

    def start(self):
        if self.remote:
            gdb.execute("target remote " + self.remote, to_string=True)
        else:
            # The program reads no environment. Without one its stack, and so
            # every address the walk shows, is the same on every run and under
            # either debugger.
            gdb.execute("unset environment", to_string=True)
            for entry in self.environment:
                gdb.execute("set environment " + entry, to_string=True)
            if self.folder:
                gdb.execute("set cwd " + self.folder, to_string=True)  # taken as it is: no quotes, no escapes
            # gdb lets SIGALRM and some others through unseen: the walk decides at each
            gdb.execute("handle %s SIGPOLL stop print pass" % " ".join(ENDING_SIGNALS), to_string=True)
        self.main_symbol("main")
        gdb.execute("break main", to_string=True)
        # gdb tells of a stop outside what a command gives to a string: at main, not to the program's terminal
        gdb.breakpoints()[-1].silent = True
        self.unwound = self.innermost = None
        if self.remote:
            gdb.execute("continue", to_string=True)
        else:
            # the program's first instruction (the dynamic loader's _start): the signals it starts with are set there
            first = gdb.Breakpoint("_start", internal=True)
            first.silent = True
            with streams_of(self.tty) if self.tty else contextlib.nullcontext():
                gdb.execute("run", to_string=True)
            first.delete()
            if gdb.selected_thread() is not None and gdb.newest_frame().name() != "main":
                give_signals(self, gdb.selected_inferior().pid, self.wanted_signals)
                gdb.execute("continue", to_string=True)
        stack = self.stack()
        if len(stack) == 1 and stack[0].function == "main":
            self.prepare_stops()
        if not self.remote:
            self.allocations = Allocations(self.pointer_size(), self.filled_heap)
            self.allocations.start()
            self.debugger = procfs.ancestors(gdb.selected_inferior().pid, os.getppid())
            SignalCall.place(self)
            self.catch_exec()
        if len(stack) != 1 or stack[0].function != "main":
            raise WalkError("the program did not stop at main under gdb: it has no main the debugger can see (stripped, or not "
                            "this project's program); walk the one the build makes (%s)" % BUILD_HINT)

    def catch_exec(self):
        """A catchpoint at the program's exec of another program, which the walk does not step: it ends there
        (replaced). A user's kind of breakpoint: `delete` takes it."""
        try:
            gdb.execute("catch exec", to_string=True)
        except gdb.error:
            return
        self.exec_caught = True

    def make_stepper(self, starts):
        return Stepper(starts, self.newest)

    def line_starts(self):
        """The line starts of the program's own source, as gdb reads them (LineStarts)."""
        own = os.path.dirname(os.path.realpath(self.source_path()))  # only which symtabs to read: the walk says what is its own
        # the rows of every symtab gdb has read, with their is_stmt, which its Python does not give
        gdb.execute("maint expand-symtabs %s" % re.sub(r"([.\\[\]*^$])", r"\\\1", own), to_string=True)
        gdb.execute("set filename-display absolute", to_string=True)
        try:
            said = gdb.execute("maint info line-table", to_string=True)
        finally:
            gdb.execute("set filename-display basename", to_string=True)
        rows, mine = [], False
        for text in said.splitlines():
            symtab = re.match(r"symtab: (.*) \(\(struct symtab \*\) 0x[0-9a-f]+\)$", text)
            if symtab:
                mine = self.own_source(symtab.group(1))
            elif mine:
                row = re.match(r"\d+\s+\d+\s+(0x[0-9a-f]+)\s+Y\b", text)
                if row:
                    rows.append(int(row.group(1), 16))
        starts = LineStarts()
        functions = {}
        for address in sorted(set(rows)):
            sal = gdb.find_pc_line(address)
            block = gdb.block_for_pc(address)
            while block is not None and block.function is None:
                block = block.superblock
            if sal.pc != address or sal.line <= 0 or sal.symtab is None or block is None:
                continue  # no line start as gdb reads the table
            functions[block.start] = block
            if address != block.start:  # the prologue's row: no step stops there
                starts.add(block.start, address, sal.symtab.fullname(), sal.line)
        arch = gdb.newest_frame().architecture()
        for start, block in functions.items():
            entry = self.entry_of(block)
            sal = gdb.find_pc_line(entry)
            starts.add(start, entry, sal.symtab.fullname() if sal.symtab else None, sal.line, entry=True)
            mine = sorted(starts.functions[start])
            listed = []
            for instruction in arch.disassemble(block.start, block.end - 1):
                text = instruction["asm"]
                landing = next((name for name in LANDINGS if name in text), None)
                if landing:
                    raise Unusable("the program calls %s, after which a step lands where no line start says" % landing)
                sal = gdb.find_pc_line(instruction["addr"])
                source = sal.symtab.fullname() if sal.symtab else None
                listed.append(Instruction(instruction["addr"], (source, sal.line) if source and sal.line > 0 else None, *flow_of(text)))
                call = re.match(r"call\S*\s+(0x[0-9a-f]+)?", text)
                if re.match(r"(repz?\s+)?ret", text):
                    note = starts.leaves
                elif call and not (call.group(1) and self.has_lines(int(call.group(1), 16))):
                    note = starts.calls_unseen
                else:
                    continue
                # the line: the row the instruction lies in, and the line start a step through it began at
                note(start, source, sal.line)
                began = [a for a in mine if a <= instruction["addr"]]
                if began:
                    note(start, *starts.at[began[-1]])
            starts.prune(start, listed)
        self.own_code = sorted((block.start, block.end) for block in functions.values())
        return starts

    def known_pc(self, pc):
        """Whether the pc lies in the program's own functions, whose code, lines and names stay as they are."""
        at = bisect.bisect_right(self.own_code, (pc, float("inf"))) - 1
        return at >= 0 and self.own_code[at][0] <= pc < self.own_code[at][1]

    @staticmethod
    def has_lines(address):
        sal = gdb.find_pc_line(address)
        return sal.symtab is not None and sal.line > 0

    @staticmethod
    def entry_of(block):
        """Where a step into the function stops: where a breakpoint on it is put, past its prologue."""
        try:
            point = gdb.Breakpoint(block.function.name, internal=True)
        except (gdb.error, RuntimeError):
            point = None
        try:
            found = [l.address for l in (point.locations if point is not None else ()) if block.start <= l.address < block.end]
        finally:
            if point is not None and point.is_valid():
                point.delete()
        if not found:
            raise Unusable("gdb finds no place past the prologue of %s" % block.function.name)
        return found[0]

    def main_symbol(self, function):
        sym = gdb.lookup_global_symbol(function)
        if sym is None or sym.symtab is None:
            raise WalkError(NO_DEBUG_INFO)
        return sym

    def producer(self):
        return self.main_symbol("main").symtab.producer

    def statement_lines(self, function):
        sym = self.main_symbol(function)
        start = int(sym.value().address)
        block = gdb.block_for_pc(start)
        while block.function is None:
            block = block.superblock
        table = sym.symtab.linetable()
        if table is None:
            return []
        return sorted({e.line for e in table if e.line > 0 and start <= e.pc < block.end})

    def function_line(self, function):
        sym = gdb.lookup_global_symbol(function) or gdb.lookup_symbol(function)[0]
        return sym.line if sym is not None else 0

    def source_path(self):
        try:
            return self.main_symbol("main").symtab.fullname()
        except UnicodeDecodeError:
            # gdb hands Python a path as strict UTF-8; its log file takes it as it is.
            log = os.path.join(os.path.dirname(self.request_path), "source.txt")
            for setting in ("logging file " + log, "logging overwrite on", "logging redirect on", "logging enabled on"):
                gdb.execute("set " + setting)  # not to a string: that would take the log's place
            gdb.execute("info source", from_tty=True)
            gdb.execute("set logging enabled off")
            with open(log, "rb") as f:
                located = re.search(rb"^Located in (.*)$", f.read(), re.M)
            if located is None:
                raise
            return os.fsdecode(located.group(1))

    def frames(self):
        if self.unwound is None:
            self.unwound = self.unwind()
        return self.unwound

    def unwind(self):
        if gdb.selected_thread() is None:
            return []
        frames = []
        frame = self.newest()
        while frame is not None:
            frames.append(frame)
            if frame.name() == "main":
                break
            try:
                frame = frame.older()
            except gdb.error:
                break  # a stack it cannot unwind: a return address overwritten
        return frames

    def stack(self):
        frames = self.frames()
        levels = kept_levels(len(frames), to_main=bool(frames) and frames[-1].name() == "main")
        return Stack([self.place(frames, level) for level in levels], hidden=len(frames) - len(levels))

    def place(self, frames, level):
        frame = frames[level]
        # a caller's line is that of its call, before the pc it returns to: only the innermost frame's is kept
        pc = frame.pc()
        known = self.at_pc.get(pc) if level == 0 else None
        if known is None:
            known = self.pc_place(frame, pc, keep=level == 0)
        name, line, source, at_start = known
        try:
            older = frames[level + 1] if level + 1 < len(frames) else frame.older()
        except gdb.error:
            older = None  # a stack it cannot unwind past main
        # the caller's stack pointer once this frame has returned: where the frame begins
        top = int(older.read_register("sp")) if older is not None else self.main_top(frame)
        cfa = top if name != "main" else None
        return Place(name, line, source, at_start, cfa, int(frame.read_register("sp")), top)

    def pc_place(self, frame, pc, keep):
        """(function, line, source, whether the pc begins a row) of the frame, kept (keep) for a pc of the program's own code."""
        sal = frame.find_sal()
        try:
            source = sal.symtab.fullname() if sal.symtab is not None else None
        except UnicodeDecodeError:
            # gdb gives Python no path that is not UTF-8; the run time's
            # sources have plain paths, so this is the program's own
            source = self.source_path()
        known = (frame.name(), sal.line, source, sal.pc == pc)
        if keep and self.known_pc(pc):
            self.at_pc[pc] = known
        return known

    def main_top(self, frame):
        """Where main's frame begins, asked of gdb once for that frame: `info frame` at every step is
        a good part of a step's time."""
        if self.main_frame is None or self.main_frame[0] != frame:
            self.main_frame = (frame, self.frame_at(frame))
        return self.main_frame[1]

    @staticmethod
    def frame_at(frame):
        """Where a frame begins when gdb shows no frame outside it (main's): what `info frame` says."""
        try:
            frame.select()
            said = gdb.execute("info frame", to_string=True)
        except gdb.error:
            return None
        finally:
            gdb.newest_frame().select()  # a step, and a finish, go from the innermost
        found = re.search(r"frame at (0x[0-9a-f]+)", said)
        return int(found.group(1), 16) if found else None

    def step(self, into):
        if self.stepper is not None and gdb.selected_thread() is not None:
            frame = self.newest()
            function, source, line = self.step_from(frame)
            if function is not None and self.stepper.starts.usable(function, source, line, into):
                self.run_to_stop(frame, into, function, source, line)
                return
        self.go("step" if into else "next")

    def step_from(self, frame):
        """(where its function begins, source, line) of the innermost frame, kept for a pc of the program's own code."""
        pc = frame.pc()
        known = self.steps_from.get(pc)
        if known is None:
            sal = frame.find_sal()
            block = gdb.block_for_pc(pc)
            while block is not None and block.function is None:
                block = block.superblock
            try:
                source = sal.symtab.fullname() if sal.symtab is not None else None
            except UnicodeDecodeError:
                source = None
            known = (block.start if block is not None else None, source, sal.line)
            if self.known_pc(pc):
                self.steps_from[pc] = known
        return known

    def run_to_stop(self, frame, into, function, source, line):
        """One step by stops: the program runs to the next line start where gdb's own `next` (`step`)
        would end. A signal the program takes itself goes with the next resume, as it would without the
        debugger, unless the step already stands where it ends."""
        self.stepper.arm(frame, into, function, source, line)
        self.kept_coming = False
        try:
            for _ in range(SIGNALS_A_STEP):
                self.resume("continue")
                while self.at_line_stop() and not self.stepper.wants():
                    self.stepper.declined()
                    self.resume("continue")  # a line start where this step does not end
                name = self.received()
                if name is None or self.ends(name) or self.stepper.ends_here():
                    return
            self.kept_coming = self.received() is not None
        finally:
            self.stepper.disarm()

    def resume(self, command):
        """Runs a command that lets the program go on. One that ends in the program's exec of another
        fails as gdb puts back the breakpoints of the program and its libraries where nothing of them is
        now: the program has gone, and the walk ends there (stop)."""
        self.innermost = None
        try:
            gdb.execute(command, to_string=True)
        except gdb.error:
            if not self.replaced():
                raise
            self.stopped(None)  # no stop gdb told of: what the last one was is no more

    def replaced(self):
        """Whether the program has replaced itself with another (exec): gdb holds that one now."""
        return not self.remote and gdb.selected_thread() is not None and gdb.current_progspace().filename != self.program

    def at_line_stop(self):
        event = self.last_event
        return isinstance(event, gdb.BreakpointEvent) and any(isinstance(b, LineStop) for b in event.breakpoints)

    def step_out(self):
        # gdb's backtrace ends at main unless told otherwise: main's caller is where it returns to
        leaving_main = gdb.newest_frame().name() == "main"
        if leaving_main:
            gdb.execute("set backtrace past-main on", to_string=True)
        try:
            self.go("finish")
        except gdb.error:
            pass  # a frame with no caller gdb can find: the walk lets the program run on instead
        finally:
            if leaving_main:
                gdb.execute("set backtrace past-main off", to_string=True)

    def go(self, command):
        """Runs a stepping command. A signal the program takes itself (a handler of its own, or one
        it ignores) is given to it on the way, as without the debugger, and the command carried on."""
        if self.stepper is not None:
            self.stepper.quiet()
        home = gdb.newest_frame()
        line = home.find_sal().line
        if command == "finish":
            home = home.older()
        self.kept_coming = False
        self.resume(command)
        for _ in range(SIGNALS_A_STEP):
            name = self.received()
            if name is None or self.ends(name) or home is None:
                return
            # the signal goes with the next resume: back out to the frame the command ran in
            for _ in range(MAX_DEPTH):
                if gdb.selected_thread() is None or not home.is_valid() or gdb.newest_frame() == home:
                    break
                self.resume("finish")
                if self.received() is not None:
                    break  # another signal on the way
            if self.received() is not None:
                continue
            # a line start of another line ends the step; one of the same line (clang starts a row after a
            # call) is the rest of it, where gdb's own command would not end
            sal = gdb.newest_frame().find_sal()
            if (command == "finish" or gdb.selected_thread() is None or not home.is_valid()
                    or sal.pc == gdb.newest_frame().pc() and sal.line != line):
                return
            self.resume(command)  # the rest of the line
        self.kept_coming = self.received() is not None

    def received(self):
        """The signal the program stopped at, not yet given to it; None at any other stop."""
        if self.signal_seen is None:
            name = self.signal_of_stop()
            # one gdb sent itself (it was sent SIGINT, by another process than the walk) the program never has
            self.signal_seen = [name, name is not None and not self.remote and self.sent_by_gdb()]
        return self.signal_seen[0]

    def from_gdb(self):
        """Whether the signal the program stopped at is gdb's own (received())."""
        return self.received() is not None and self.signal_seen[1]

    def signal_of_stop(self):
        if gdb.selected_thread() is None:
            return None
        event = self.last_event
        if isinstance(event, gdb.SignalEvent):
            return event.stop_signal
        # gdb reports a SIGTRAP as a stop of its own; the program's own is one a process sent
        if type(event) is gdb.StopEvent and not self.remote:  # pylint: disable=unidiomatic-typecheck
            try:
                info = gdb.parse_and_eval("$_siginfo")
                if int(info["si_signo"]) == signal_number("SIGTRAP") and int(info["si_code"]) <= SENT:
                    return "SIGTRAP"
            except gdb.error:
                pass
        return None

    @staticmethod
    def sent_by_gdb():
        """Whether the signal the program stopped at is gdb's own: gdb, sent SIGINT, stops the program with one."""
        try:
            info = gdb.parse_and_eval("$_siginfo")
            return int(info["si_code"]) == SI_USER and int(info["_sifields"]["_kill"]["si_pid"]) == os.getpid()
        except (gdb.error, RuntimeError):
            return False

    def ends(self, name):
        """Whether the signal ends the program when it has it: under wine, every signal gdb reports; and
        one gdb sent itself, which the program never has, ends the walk."""
        if self.from_gdb():
            return True
        number = signal_number(name)
        if self.remote or number is None:
            return True
        return procfs.signal_ends(gdb.selected_inferior().pid, number)

    def stop(self):
        event = self.last_event
        if gdb.selected_thread() is None:
            status = getattr(event, "exit_code", None) if isinstance(event, gdb.ExitedEvent) else None
            if status is None and isinstance(event, gdb.ExitedEvent) and not self.remote:
                killed = gdb.parse_and_eval("$_exitsignal")  # a signal gdb could not stop at: SIGKILL
                if killed.type.code != gdb.TYPE_CODE_VOID:
                    return Stop("signal", signal=signal_name(int(killed)), killed=True)
            return Stop("exit", status=status)
        if self.replaced():
            return Stop("exec", ran=procfs.command_line(gdb.selected_inferior().pid))
        frame = gdb.newest_frame()
        if isinstance(event, gdb.BreakpointEvent):
            if self.signalling is not None and any(isinstance(point, SignalCall) for point in event.breakpoints):
                return Stop("debugger", signal=self.signalling, function=frame.name(), line=frame.find_sal().line or None, sent=False)
        name = self.received()
        if name is not None and self.from_gdb():
            return Stop("debugger", signal=name, function=frame.name(), line=frame.find_sal().line or None,
                        sent=True, ended=False)
        if name is not None and (self.kept_coming or self.ends(name)):
            return Stop("signal", signal=name, address=self.fault_address(name),
                        function=frame.name(), line=frame.find_sal().line or None)
        return Stop("step")

    @staticmethod
    def fault_address(signal):
        # the address of the memory a SIGSEGV or SIGBUS touched; for the others
        # the instruction, which the function and line already name
        if signal not in ("SIGSEGV", "SIGBUS"):
            return None
        try:
            return int(gdb.parse_and_eval("$_siginfo._sifields._sigfault.si_addr"))
        except gdb.error:
            return None  # a system that gives none

    def values(self, level):
        frame = self.frames()[level]
        blocks = []
        block = frame.block()
        while block is not None:
            blocks.append(block)
            if block.function is not None:
                break
            block = block.superblock
        found = []
        # outer blocks first: a nested block's variables are declared after its enclosing ones
        for block in reversed(blocks):
            for sym in block:
                # arguments and locals; a static local lives in no frame (globals() has it)
                if (sym.is_variable or sym.is_argument) and sym.addr_class != gdb.SYMBOL_LOC_STATIC:
                    found.append(self.describe(sym, frame))
        return sorted(found, key=lambda v: v.decl_line)

    def globals(self):
        symtab = self.main_symbol("main").symtab
        found = []
        for block in (symtab.global_block(), symtab.static_block()):
            for sym in block:
                if sym.is_variable and sym.symtab is not None and sym.symtab.filename == symtab.filename:
                    found.append(self.describe(sym, None))
        # the static locals of each of the unit's functions
        for block in (symtab.global_block(), symtab.static_block()):
            for sym in block:
                if sym.is_function and sym.symtab is not None and sym.symtab.filename == symtab.filename:
                    found.extend(self.statics(sym))
        return sorted(found, key=lambda v: v.decl_line)

    def statics(self, function):
        """The static locals of a function, in every block of it: those the line table's addresses fall in."""
        start = int(function.value().address)
        outer = gdb.block_for_pc(start)
        while outer.function is None:
            outer = outer.superblock
        blocks = {}
        for entry in function.symtab.linetable() or ():
            if outer.start <= entry.pc < outer.end:
                block = gdb.block_for_pc(entry.pc)
                while block is not None and block.function is None:
                    blocks.setdefault((block.start, block.end), block)
                    block = block.superblock
        out = []
        for block in [outer] + list(blocks.values()):
            for sym in block:
                if sym.is_variable and sym.addr_class == gdb.SYMBOL_LOC_STATIC:
                    value = self.describe(sym, None)
                    value.name = "%s's %s" % (function.name.split("(", 1)[0], sym.name)
                    out.append(value)
        return out

    def describe(self, sym, frame):
        value = sym.value(frame) if frame is not None else sym.value()
        if value.is_optimized_out:
            return Value(sym.name, "other", sym.line, None, None, None, optimised_out=True)
        reference = value.type.strip_typedefs().code in (gdb.TYPE_CODE_REF, gdb.TYPE_CODE_RVALUE_REF)
        if reference:
            # a reference is another name for what it refers to: shown as that, in its storage
            value = value.referenced_value()
        address = None if value.address is None else int(value.address)
        shape = shapes.classify(value.type, TYPES, self.memo)
        shown = None
        if shape.kind == "other":
            try:
                shown = value.format_string()
            except gdb.error as err:
                shown = "<%s>" % err
        out = Value(sym.name, shape.kind, sym.line, address, value.type.sizeof, shown, shape=shape,
                    argument=sym.is_argument)
        out.reference = reference
        out.handle = value
        return out

    def container(self, value):
        """(where, how many) of a vector's or a string's elements, as the standard library's printer
        for gdb says; (None, None) without one, or for one holding more than the walk shows."""
        try:
            printer = gdb.default_visualizer(value.handle)
            if printer is None:
                return None, None
            if value.kind == "string":
                text = printer.to_string()
                length = int(text.length)
                return (int(text.address), length) if 0 <= length <= CONTAINER_MOST else (None, None)
            children = list(itertools.islice(printer.children(), CONTAINER_MOST + 1))
            if len(children) > CONTAINER_MOST:
                return None, None
            return (int(children[0][1].address) if children else None), len(children)
        except (gdb.error, gdb.MemoryError, AttributeError, TypeError, ValueError, OverflowError):
            return None, None

    def section(self, address):
        if self.sections is None:
            # the program's own sections where it is loaded: "0x... - 0x... is .rodata" (a library's add "in its path")
            said = gdb.execute("info files", to_string=True)
            self.sections = [(int(a, 16), int(b, 16), name) for a, b, name in
                             re.findall(r"^\s*(0x[0-9a-f]+) - (0x[0-9a-f]+) is (\S+)\s*$", said, re.M)]
        return next((name for start, end, name in self.sections if start <= address < end), None)

    def read_memory(self, address, size):
        try:
            return bytes(gdb.selected_inferior().read_memory(address, size))
        except gdb.MemoryError:
            return None

    def process_id(self):
        # under wine the program's memory is gdbserver's to read
        return None if self.remote else gdb.selected_inferior().pid or None

    def pointer_size(self):
        return gdb.lookup_type("void").pointer().sizeof

    def code_owner(self, address):
        try:
            block = gdb.block_for_pc(address)
        except RuntimeError:
            return None
        while block is not None and block.function is None:
            block = block.superblock
        return None if block is None else block.function.name.split("(", 1)[0]

    def allocations_since(self):
        return self.allocations.taken() if self.allocations is not None else []

    def watch_return(self, level, key):
        frame = self.frames()[level]
        function = frame.function()
        if function is None or function.type is None or function.type.target().code == gdb.TYPE_CODE_VOID:
            return
        shape = shapes.classify(function.type.target(), TYPES, self.memo)
        try:
            self.watching.append(Return(frame, key, shape, self))
        except (gdb.error, ValueError):
            pass  # a frame gdb finds no caller of: its return is not seen

    def returns_since(self):
        out, self.returns = self.returns, []
        self.watching = [w for w in self.watching if w.is_valid()]
        return out

    def registers(self, frame):
        """The registers a routine leaves what it returns in, as bytes."""
        wide = self.pointer_size() == 8
        out = {}
        for name in shapes.WIDE_REGISTERS if wide else shapes.NARROW_REGISTERS:
            if name.startswith("xmm"):
                halves = frame.read_register(name)["v2_int64"]
                out[name] = b"".join((int(halves[k]) & (2 ** 64 - 1)).to_bytes(8, "little") for k in range(2))
            elif name == "st0":
                # gdb gives Python x87's register only as a number: its raw bytes are in what it says of it
                said = re.search(r"raw (0x[0-9a-f]+)", gdb.execute("info registers st0", to_string=True))
                out[name] = int(said.group(1), 16).to_bytes(10, "little") if said else bytes(10)
            else:
                out[name] = (int(frame.read_register(name)) & (2 ** (64 if wide else 32) - 1)).to_bytes(8 if wide else 4, "little")
        return out

    def read_registers(self, names):
        frame = gdb.newest_frame()
        mask = 2 ** (8 * self.pointer_size()) - 1
        return {name: int(frame.read_register(name)) & mask for name in names}

    def write_registers(self, values):
        self.innermost = None  # the frame moves with its registers
        for name, value in values.items():
            gdb.execute("set $%s = %d" % (name, value), to_string=True)

    def write_memory(self, address, data):
        gdb.selected_inferior().write_memory(address, data)

    def step_instruction(self):
        gdb.execute("stepi", to_string=True)

    def finish(self):
        if gdb.selected_thread() is None:
            return self.stop().status
        if self.allocations is not None:
            self.allocations.end()
        for point in self.watching:
            if point.is_valid():
                point.delete()
        self.watching = []
        gdb.execute("delete", to_string=True)
        if self.exec_caught is not None:
            self.catch_exec()  # the user's kind of breakpoint: delete took it
        if self.stepper is not None:
            self.stepper.quiet()  # internal breakpoints: not the user's that delete removes
        self.unwound = self.innermost = None
        self.resume("continue")
        if gdb.selected_thread() is not None:
            return None
        code = gdb.parse_and_eval("$_exitcode")
        return None if code.type.code == gdb.TYPE_CODE_VOID else int(code)


@contextlib.contextmanager
def streams_of(tty):
    """gdb's own standard streams are the terminal's while it starts the program, which takes them
    as its own: `set inferior-tty` would make the terminal the program's controlling one, so that
    a child it leaves running would be hung up as main returns, which no shell's terminal does."""
    terminal = os.open(tty, os.O_RDWR | os.O_NOCTTY)
    saved = [os.dup(fd) for fd in (0, 1, 2)]
    try:
        for fd in (0, 1, 2):
            os.dup2(terminal, fd)
        yield
    finally:
        for fd, was in zip((0, 1, 2), saved):
            os.dup2(was, fd)
            os.close(was)
        os.close(terminal)
