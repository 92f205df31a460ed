"""The session the walk calls inside lldb (core.Session): starts the program and steps it, and reads
its stack, values and memory into the model."""

import os
import re

import lldb  # pylint: disable=import-error

from walk.debuggers.lldb import dwarf
from walk.system import procfs
from walk.model.core import (BUILD_HINT, ENDING_SIGNALS, LANDINGS, NO_DEBUG_INFO, SIGNALS_A_STEP, Instruction, LineStarts, flow_of,
                             Place, Session, Stack, Unusable, WalkError, kept_levels, program_environment, stepping_asked)
from walk.model import fill
from walk.model.signals import give_signals
from walk.model import shapes
from walk.model.model import Stop, Value
from walk.debuggers.lldb.stepper import Stepper
from walk.debuggers.lldb.values import TYPES, as_gdb_prints, container
from walk.debuggers.lldb.watch import Allocations, Returns, Watchers, function_name

# More frames than a signal arrives under: the run time's below a call of the program's
MAX_DEPTH = 100
# The instructions a prologue takes at most, stepped one by one past it
PROLOGUE_MOST = 16


class LldbSession(Session):
    name = "lldb"

    def __init__(self, request):
        self.program = request["program"]
        # Each step returns once the program has stopped again.
        self.debugger.SetAsync(False)
        error = lldb.SBError()
        self.target = self.debugger.CreateTarget(self.program, None, None, True, error)
        if not self.target.IsValid():
            raise WalkError("lldb cannot load %s: %s" % (self.program, error.GetCString()))
        self.process = None
        self.memo = {}  # each type's Shape, classified once
        self.own_functions = None
        self.rows = {}  # a compile unit's path -> {function's start: the addresses of its rows}
        self.allocations = None
        self.returns = Returns(self)
        self.unwound = None  # the frames of this stop, found once: a deep stack takes long to unwind
        self.kept_coming = False  # the last step met a signal the program takes itself, again and again
        self.environment = program_environment(request.get("sanitizer_log"), self.program)
        self.filled_heap = fill.TUNABLES in self.environment
        self.tty = (request.get("terminal") or {}).get("tty")
        self.folder = request.get("folder")  # the program's working folder
        self.asked = stepping_asked(request)
        self.stepper = None  # the breakpoints a step by stops runs to, once the program is at main
        self.debugger = []  # the processes of the debugger above the program, up to the walk
        self.watchers = None  # the program's calls the walk watches to its end (Watchers)
        self.wanted_signals = request.get("signals")  # what the program starts with ignored and blocked

    def start(self):
        self.context("main")
        self.target.BreakpointCreateByName("main")
        info = lldb.SBLaunchInfo(None)
        # The program reads no environment. Without one its stack, and so
        # every address the walk shows, is the same on every run and under
        # either debugger.
        info.SetEnvironmentEntries(self.environment, False)
        if self.folder:
            info.SetWorkingDirectory(self.folder)
        # the program's standard streams: the terminal the walk reads and types into
        # (without one, an empty input, as under gdb, whose program shares its own)
        if self.tty:
            for fd in (0, 1, 2):
                info.AddOpenFileAction(fd, self.tty, fd == 0, fd != 0)
        else:
            info.AddOpenFileAction(0, "/dev/null", True, False)
        # stopped at its first instruction: the signals it starts with are set there
        info.SetLaunchFlags(info.GetLaunchFlags() | lldb.eLaunchFlagStopAtEntry)
        error = lldb.SBError()
        self.unwound = None
        self.process = self.target.Launch(info, error)
        if error.Fail() or not self.process.IsValid():
            raise WalkError("lldb could not start the program: %s" % error.GetCString())
        if self.process.GetState() == lldb.eStateStopped:
            give_signals(self, self.process.GetProcessID(), self.wanted_signals)
            self.process.Continue()
        # lldb lets SIGALRM and SIGPROF through unseen: the walk decides at each
        signals = self.process.GetUnixSignals()
        for name in ENDING_SIGNALS:
            number = signals.GetSignalNumberFromName(name)
            if signals.GetSignalAsCString(number):  # one this system has
                signals.SetShouldStop(number, True)
                signals.SetShouldSuppress(number, False)
        stack = self.stack()
        if len(stack) == 1 and stack[0].function == "main":
            self.prepare_stops()
        self.allocations = Allocations(self.target, self.filled_heap)
        self.allocations.start()
        self.debugger = procfs.ancestors(self.process.GetProcessID(), os.getppid())
        self.watchers = Watchers(self)
        if len(stack) != 1 or stack[0].function != "main":
            raise WalkError("the program did not stop at main under lldb: it has no main the debugger can see (stripped, or not "
                            "this project's program); walk the one the build makes (%s)" % BUILD_HINT)

    def make_stepper(self, starts):
        return Stepper(self, starts)

    def line_starts(self):
        """The line starts of the program's own source, as lldb reads them (LineStarts)."""
        module = self.context("main").GetModule()
        target = self.target
        starts = LineStarts()
        functions = {}
        for u in range(module.GetNumCompileUnits()):
            unit = module.GetCompileUnitAtIndex(u)
            for k in range(unit.GetNumLineEntries()):
                entry = unit.GetLineEntryAtIndex(k)
                path = entry.GetFileSpec().fullpath
                if entry.GetLine() <= 0 or not path:
                    continue
                function = entry.GetStartAddress().GetFunction()
                address = entry.GetStartAddress().GetLoadAddress(target)
                if not self.own_source(path) or not function.IsValid() or address == lldb.LLDB_INVALID_ADDRESS:
                    continue
                seen = self.line_at(address)
                if seen is None or seen[2] != address:
                    continue  # no line start as lldb reads the table
                start = function.GetStartAddress().GetLoadAddress(target)
                functions[start] = function
                if address != start:  # the prologue's row: no step stops there
                    starts.add(start, address, seen[0], seen[1])
        for start, function in functions.items():
            # where lldb's step-in stops: past the prologue
            entry = self.entry(function)
            seen = self.line_at(entry) or (None, 0, None)
            starts.add(start, entry, seen[0], seen[1], entry=True)
            mine = sorted(starts.functions[start])
            listed = []
            for instruction in function.GetInstructions(target):
                mnemonic = instruction.GetMnemonic(target) or ""
                operands = instruction.GetOperands(target) or ""
                text = " ".join((mnemonic, operands, instruction.GetComment(target) or ""))
                landing = next((name for name in LANDINGS if name in text), None)
                if landing:
                    raise Unusable("the program calls %s, after which a step lands where no line start says" % landing)
                address = instruction.GetAddress().GetLoadAddress(target)
                seen = self.line_at(address)
                listed.append(Instruction(address, seen[:2] if seen is not None else None, *flow_of(mnemonic + " " + operands)))
                called = re.match(r"\s*(0x[0-9a-fA-F]+)\s*$", operands)
                if mnemonic.startswith("ret"):
                    note = starts.leaves
                elif mnemonic.startswith("call") and not (called and self.line_at(int(called.group(1), 16))):
                    note = starts.calls_unseen
                else:
                    continue
                # the line: the row the instruction lies in, and the line start a step through it began at
                if seen is not None:
                    note(start, seen[0], seen[1])
                began = [a for a in mine if a <= address]
                if began:
                    note(start, *starts.at[began[-1]])
            starts.prune(start, listed)
        return starts

    def entry(self, function):
        """Where a step into the function stops: past its prologue. Of a function on one line lldb finds
        none, and would stop before the parameters are stored: past its first row, then, where gdb's
        step stops (lldb reads the rows of one line as one)."""
        start = function.GetStartAddress().GetLoadAddress(self.target)
        if function.GetPrologueByteSize():
            return start + function.GetPrologueByteSize()
        unit = function.GetStartAddress().GetCompileUnit()
        key = unit.GetFileSpec().fullpath
        if key not in self.rows:
            found = self.rows[key] = {}
            for k in range(unit.GetNumLineEntries()):
                address = unit.GetLineEntryAtIndex(k).GetStartAddress()
                owner = address.GetFunction()
                if owner.IsValid():
                    found.setdefault(owner.GetStartAddress().GetLoadAddress(self.target), set()).add(address.GetLoadAddress(self.target))
        later = sorted(a for a in self.rows[key].get(start, ()) if a > start)
        return later[0] if later else start

    def past_prologue(self, thread):
        """A step lldb ended at the start of the program's own function goes on to its entry."""
        frame = thread.GetFrameAtIndex(0)
        function = frame.GetFunction()
        start = function.GetStartAddress().GetLoadAddress(self.target) if function.IsValid() else None
        if start is None or function.GetPrologueByteSize() or frame.GetPC() != start or not self.runs_own_code(frame):
            return
        entry = self.entry(function)
        for _ in range(PROLOGUE_MOST):
            if self.process.GetState() != lldb.eStateStopped or not start <= thread.GetFrameAtIndex(0).GetPC() < entry:
                return
            thread.StepInstruction(False)

    def line_at(self, address):
        """(source, line, where the line's row starts) as lldb reads the line table at an address, None without a line."""
        entry = self.target.ResolveLoadAddress(address).GetLineEntry()
        if not entry.IsValid() or entry.GetLine() <= 0:
            return None
        return entry.GetFileSpec().fullpath, entry.GetLine(), entry.GetStartAddress().GetLoadAddress(self.target)

    def context(self, function):
        for ctx in self.target.FindFunctions(function):
            if ctx.GetFunction().IsValid():
                return ctx
            # lldb 14 finds some names (half) as a symbol alone: its address leads to the function
            if ctx.GetSymbol().IsValid():
                found = self.target.ResolveSymbolContextForAddress(ctx.GetSymbol().GetStartAddress(), lldb.eSymbolContextEverything)
                if found.GetFunction().IsValid():
                    return found
        raise WalkError(NO_DEBUG_INFO)

    def producer(self):
        # The SB API does not give a compile unit's producer: read it from the
        # module's own DWARF, for the unit that holds main.
        module = self.context("main").GetModule()
        sections = {}
        for name in ("debug_info", "debug_abbrev", "debug_str", "debug_line_str", "debug_str_offsets"):
            section = module.FindSection("." + name)
            if section.IsValid():
                # the whole of it as the file holds it: a debug section takes no memory
                data = section.GetSectionData(0, section.GetFileByteSize())
                error = lldb.SBError()
                raw = data.ReadRawData(error, 0, data.GetByteSize()) if data.GetByteSize() else b""
                sections[name] = raw if error.Success() and raw else b""
        return dwarf.producer_of(sections, self.source_path())

    def statement_lines(self, function):
        ctx = self.context(function)
        start = ctx.GetFunction().GetStartAddress().GetFileAddress()
        end = ctx.GetFunction().GetEndAddress().GetFileAddress()
        unit = ctx.GetCompileUnit()
        lines = set()
        for k in range(unit.GetNumLineEntries()):
            entry = unit.GetLineEntryAtIndex(k)
            if entry.GetLine() > 0 and start <= entry.GetStartAddress().GetFileAddress() < end:
                lines.add(entry.GetLine())
        return sorted(lines)

    def function_line(self, function):
        # The SB API gives a function's declaration only in its description,
        # as "FuncType: ... decl = file:line"; its first line entry is the
        # opening brace, which is not where gdb, or the reader, sees it begin.
        ctx = self.context(function)
        stream = lldb.SBStream()
        ctx.GetDescription(stream)
        found = re.search(r"FuncType:[^\n]*\bdecl = [^\n,]*?:(\d+)", stream.GetData() or "")
        if found is None:
            return ctx.GetFunction().GetStartAddress().GetLineEntry().GetLine()
        return int(found.group(1))

    def source_path(self):
        # main's own file, as gdb names it: its compile unit's may be another, that includes it
        context = self.context("main")
        entry = context.GetFunction().GetStartAddress().GetLineEntry()
        return (entry.GetFileSpec() if entry.IsValid() else context.GetCompileUnit().GetFileSpec()).fullpath

    def frames(self):
        if self.unwound is None:
            self.unwound = self.unwind()
        return self.unwound

    def unwind(self):
        if self.process is None or self.process.GetState() != lldb.eStateStopped:
            return []
        thread = self.process.GetSelectedThread()
        frames = []
        # frame by frame to main: how many there are in all is the whole stack unwound
        frame = thread.GetFrameAtIndex(0)
        while frame.IsValid():
            frames.append(frame)
            if self.function_name(frame) == "main":
                break
            frame = thread.GetFrameAtIndex(len(frames))
        return frames

    function_name = staticmethod(function_name)  # a frame's function, named as the chain of an allocating call names it

    def stack(self):
        frames = self.frames()
        levels = kept_levels(len(frames), to_main=bool(frames) and self.function_name(frames[-1]) == "main")
        return Stack([self.place(frames[level]) for level in levels], hidden=len(frames) - len(levels))

    def place(self, frame):
        entry = frame.GetLineEntry()
        source = entry.GetFileSpec().fullpath if entry.IsValid() else None
        at_start = entry.IsValid() and entry.GetStartAddress().GetLoadAddress(self.target) == frame.GetPC()
        name = self.function_name(frame)
        return Place(name, entry.GetLine() if entry.IsValid() else 0, source, at_start,
                     frame.GetCFA() if name != "main" else None, frame.GetSP(), frame.GetCFA())

    def step(self, into):
        self.unwound = None
        thread = self.process.GetSelectedThread()
        if self.stepper is not None and self.process.GetState() == lldb.eStateStopped:
            frame = thread.GetFrameAtIndex(0)
            entry = frame.GetLineEntry()
            function = frame.GetFunction()
            if entry.IsValid() and function.IsValid():
                start = function.GetStartAddress().GetLoadAddress(self.target)
                if self.stepper.starts.usable(start, entry.GetFileSpec().fullpath, entry.GetLine(), into):
                    self.run_to_stop(thread, into, start, entry.GetFileSpec().fullpath, entry.GetLine())
                    return
        self.go("StepInto" if into else "StepOver")
        if into:
            self.past_prologue(thread)
        # lldb stops where the undefined-behaviour sanitizer reports, in its run time:
        # back out to the program and finish the step it broke off
        for _ in range(100):
            if self.process.GetState() != lldb.eStateStopped or thread.GetStopReason() != lldb.eStopReasonInstrumentation:
                return
            while (self.process.GetState() == lldb.eStateStopped and thread.GetNumFrames() > 1
                   and not self.runs_own_code(thread.GetFrameAtIndex(0))):
                thread.StepOut()
            if self.process.GetState() == lldb.eStateStopped:
                thread.StepOver()

    def run_to_stop(self, thread, into, function, source, line):
        """One step by stops: the program runs to the next line start where lldb's own step-over
        (step-in) would end. A signal the program takes itself goes with the next resume, as it would
        without the debugger, unless the step already stands where it ends."""
        self.stepper.arm(thread.GetFrameAtIndex(0), into, function, source, line)
        self.kept_coming = False
        try:
            for _ in range(SIGNALS_A_STEP):
                self.resume(thread)
                while (self.process.GetState() == lldb.eStateStopped and self.stepper.stopped_at(thread)
                       and not self.stepper.wants(thread.GetFrameAtIndex(0))):
                    self.stepper.declined(thread.GetFrameAtIndex(0))
                    self.resume(thread)  # a line start where this step does not end
                self.unwound = None
                name = self.received()
                if name is None or self.ends(name) or self.stepper.ends_here(thread.GetFrameAtIndex(0)):
                    return
            self.kept_coming = self.received() is not None
        finally:
            self.stepper.disarm()

    def resume(self, thread):
        self.process.Continue()
        # lldb stops where the undefined-behaviour sanitizer reports, in its run time: the program goes on
        for _ in range(100):
            if self.process.GetState() != lldb.eStateStopped or thread.GetStopReason() != lldb.eStopReasonInstrumentation:
                break
            self.process.Continue()

    def go(self, command):
        """Runs a stepping command of the thread. A signal the program takes itself (a handler of its
        own, or one it ignores) is given to it on the way, as without the debugger, and the command carried on."""
        self.unwound = None
        if self.stepper is not None:
            self.stepper.quiet()
        thread = self.process.GetSelectedThread()
        out = command == "StepOut"
        home = self.frame_id(thread.GetFrameAtIndex(1 if out else 0))
        line = thread.GetFrameAtIndex(0).GetLineEntry().GetLine()
        self.kept_coming = False
        getattr(thread, command)()
        for _ in range(SIGNALS_A_STEP):
            name = self.received()
            if name is None or self.ends(name):
                return
            # the signal goes with the next resume: back out to the frame the command ran in
            for _ in range(MAX_DEPTH):
                if not self.on_stack(thread, home) or self.frame_id(thread.GetFrameAtIndex(0)) == home:
                    break
                thread.StepOut()
                if self.received() is not None:
                    break  # another signal on the way
            if self.received() is not None:
                continue
            # a line start of another line ends the step; one of the same line (clang starts a row after a
            # call) is the rest of it, where lldb's own step would not end
            frame = thread.GetFrameAtIndex(0)
            entry = frame.GetLineEntry()
            if out or not self.on_stack(thread, home) or (entry.GetStartAddress().GetLoadAddress(self.target) == frame.GetPC()
                                                          and entry.GetLine() != line):
                return
            getattr(thread, command)()  # the rest of the line
        self.kept_coming = self.received() is not None

    def on_stack(self, thread, frame_id):
        return self.process.GetState() == lldb.eStateStopped and any(self.frame_id(f) == frame_id for f in thread)

    @staticmethod
    def frame_id(frame):
        return frame.GetCFA(), frame.GetFunctionName()

    def received(self):
        """The signal the program stopped at, not yet given to it; None at any other stop."""
        if self.process is None or self.process.GetState() != lldb.eStateStopped:
            return None
        thread = self.process.GetSelectedThread()
        if thread.GetStopReason() == lldb.eStopReasonSignal:
            return self.process.GetUnixSignals().GetSignalAsCString(thread.GetStopReasonDataAtIndex(0))
        if thread.GetStopReason() == lldb.eStopReasonException:
            return signal_of(thread.GetStopDescription(256) or "") or ""  # "": a fault it names no signal for
        return None

    def ends(self, name):
        """Whether the signal ends the program when it has it."""
        signals = self.process.GetUnixSignals()
        number = signals.GetSignalNumberFromName(name) if name else 0
        return procfs.signal_ends(self.process.GetProcessID(), number) if signals.GetSignalAsCString(number) else True

    def runs_own_code(self, frame):
        """Whether the frame runs code of the program's own source, by the walk's own test: the
        sanitizer's run time is linked into the program, but has no line information of its folder."""
        return frame.GetFunction().IsValid() and self.is_own(self.place(frame))

    def step_out(self):
        self.go("StepOut")

    def stop(self):
        if self.process is None or self.process.GetState() == lldb.eStateExited:
            status = self.process.GetExitStatus() if self.process else None
            if status == -1 and self.process.GetExitDescription() == "lost connection":
                # its server, the program's parent, is gone: sent a signal by another process than the walk
                return Stop("debugger", sent=True, ended=True)
            if self.watchers is not None and self.watchers.killed(status):
                return Stop("signal", signal="SIGKILL", killed=True)
            return Stop("exit", status=status)
        if self.process.GetState() != lldb.eStateStopped:
            return Stop("exit")
        thread = self.process.GetSelectedThread()
        if thread.GetStopReason() == lldb.eStopReasonExec:
            return Stop("exec", ran=procfs.command_line(self.process.GetProcessID()))
        if self.watchers is not None and self.watchers.signalling is not None and self.watchers.stopped_at(thread):
            frame = thread.GetFrameAtIndex(0)
            entry = frame.GetLineEntry()
            return Stop("debugger", signal=self.watchers.signalling, function=self.function_name(frame),
                        line=entry.GetLine() if entry.IsValid() and entry.GetLine() else None, sent=False)
        name = self.received()
        if name is not None and (self.kept_coming or self.ends(name)):
            thread = self.process.GetSelectedThread()
            description = thread.GetStopDescription(256) or ""
            address = re.search(r"fault address: (0x[0-9a-fA-F]+)", description) if name in ("SIGSEGV", "SIGBUS") else None
            frame = thread.GetFrameAtIndex(0)
            entry = frame.GetLineEntry()
            return Stop("signal", signal=name or None, address=int(address.group(1), 16) if address else None,
                        function=self.function_name(frame), line=entry.GetLine() if entry.IsValid() and entry.GetLine() else None)
        return Stop("step")

    def values(self, level):
        frame = self.frames()[level]
        found = []
        # arguments and locals in scope; a static local lives in no frame (globals() has it)
        variables = frame.GetVariables(True, True, False, True)
        arguments = frame.GetVariables(True, False, False, True)
        names = {arguments.GetValueAtIndex(k).GetName() for k in range(arguments.GetSize())}
        for k in range(variables.GetSize()):
            variable = variables.GetValueAtIndex(k)
            if variable.GetName():  # an unnamed parameter can be named by no line: gdb shows none either
                found.append(self.describe(variable, variable.GetName() in names))
        return sorted(found, key=lambda v: v.decl_line)

    def globals(self):
        unit = self.context("main").GetCompileUnit()
        module = self.context("main").GetModule()
        found, seen = [], set()
        # the static locals of each of the unit's functions, in every block of it
        for name, function in self.functions():
            pending = [function.GetBlock()]
            while pending:
                block = pending.pop()
                statics = block.GetVariables(self.target, False, False, True)
                for k in range(statics.GetSize()):
                    value = statics.GetValueAtIndex(k)
                    if value.GetLoadAddress() in seen:
                        continue
                    seen.add(value.GetLoadAddress())
                    described = self.describe(value, False)
                    described.name = "%s's %s" % (name, described.name)
                    found.append(described)
                child = block.GetFirstChild()
                while child.IsValid():
                    pending.append(child)
                    child = child.GetSibling()
        listed = self.target.FindGlobalVariables(".", 10000, lldb.eMatchTypeRegex)
        for k in range(listed.GetSize()):
            value = listed.GetValueAtIndex(k)
            declared = value.GetDeclaration()
            if not declared.IsValid() or declared.GetFileSpec() != unit.GetFileSpec() or value.GetAddress().GetModule() != module:
                continue
            if value.GetLoadAddress() in seen:
                continue
            seen.add(value.GetLoadAddress())
            described = self.describe(value, False)
            described.name = described.name.lstrip(":")  # lldb names a global ::total
            found.append(described)
        return sorted(found, key=lambda v: v.decl_line)

    def functions(self):
        """(name, SBFunction) of each function of main's compile unit."""
        if self.own_functions is None:
            unit = self.context("main").GetCompileUnit()
            self.own_functions = {}
            for k in range(unit.GetNumLineEntries()):
                entry = unit.GetLineEntryAtIndex(k)
                function = entry.GetStartAddress().GetFunction()
                if entry.GetLine() > 0 and function.IsValid() and entry.GetFileSpec() == unit.GetFileSpec():
                    self.own_functions.setdefault(self.function_name_of(function), function)
        return list(self.own_functions.items())

    def describe(self, value, argument):
        name, line = value.GetName(), value.GetDeclaration().GetLine()
        reference = value.GetType().IsReferenceType()
        if reference:
            # a reference is another name for what it refers to: shown as that, in its storage
            bound = value.Dereference()
            if bound.GetLoadAddress() == lldb.LLDB_INVALID_ADDRESS and value.GetLoadAddress() != lldb.LLDB_INVALID_ADDRESS:
                # not bound yet: what it holds leads nowhere, as gdb sees it too
                referent = value.GetType().GetDereferencedType()
                shape = shapes.classify(referent, TYPES, self.memo)
                out = Value(name, shape.kind, line, value.GetValueAsUnsigned(), referent.GetByteSize(), None, shape=shape,
                            argument=argument)
                out.reference = True
                return out
            value = bound
        address = value.GetLoadAddress()
        if address == lldb.LLDB_INVALID_ADDRESS:
            # storage past the end of the stack, of a call that ran out of it: lldb gives no
            # address for what it cannot read, but names it, as gdb gives it
            unread = re.search(r"read memory from (0x[0-9a-fA-F]+) failed", value.GetError().GetCString() or "")
            if unread is None:
                return Value(name, "other", line, None, None, None, optimised_out=True)
            address = int(unread.group(1), 16)
        shape = shapes.classify(value.GetType(), TYPES, self.memo)
        shown = None
        if shape.kind == "other":
            shown = as_gdb_prints(value)
        out = Value(name, shape.kind, line, address, value.GetType().GetByteSize(), shown, shape=shape, argument=argument)
        out.reference = reference
        out.handle = value
        return out

    @staticmethod
    def container(value):
        return container(value.handle, value.shape)

    def section(self, address):
        where = self.target.ResolveLoadAddress(address)
        section = where.GetSection()
        if not section.IsValid() or where.GetModule() != self.context("main").GetModule():
            return None
        return section.GetName()

    def read_memory(self, address, size):
        error = lldb.SBError()
        data = self.process.ReadMemory(address, size, error)
        return bytes(data) if error.Success() and data is not None and len(data) == size else None

    def process_id(self):
        return self.process.GetProcessID() if self.process is not None and self.process.IsValid() else None

    def pointer_size(self):
        return self.target.GetAddressByteSize()

    def code_owner(self, address):
        function = self.target.ResolveLoadAddress(address).GetFunction()
        return self.function_name_of(function) if function.IsValid() else None

    @staticmethod
    def function_name_of(function):
        return (function.GetName() or "").split("(", 1)[0] or None

    def allocations_since(self):
        return self.allocations.taken() if self.allocations is not None else []

    def watch_return(self, level, key):
        frame = self.frames()[level]
        kind = frame.GetFunction().GetType().GetFunctionReturnType()
        if not kind.IsValid() or kind.GetCanonicalType().GetBasicType() == lldb.eBasicTypeVoid:
            return
        self.returns.watch(frame, key, shapes.classify(kind, TYPES, self.memo))

    def returns_since(self):
        return self.returns.taken()

    def read_registers(self, names):
        frame = self.process.GetSelectedThread().GetFrameAtIndex(0)
        return {name: frame.FindRegister(REGISTER_NAMES.get((name, self.pointer_size()), name)).GetValueAsUnsigned() for name in names}

    def write_registers(self, values):
        for name, value in values.items():
            frame = self.process.GetSelectedThread().GetFrameAtIndex(0)
            error = lldb.SBError()
            if not frame.FindRegister(REGISTER_NAMES.get((name, self.pointer_size()), name)).SetValueFromCString(str(value), error):
                raise WalkError("lldb could not set the program's register %s: %s" % (name, error.GetCString()))

    def write_memory(self, address, data):
        error = lldb.SBError()
        self.process.WriteMemory(address, data, error)
        if error.Fail():
            raise WalkError("lldb could not write the program's memory: %s" % error.GetCString())

    def step_instruction(self):
        self.process.GetSelectedThread().StepInstruction(False)

    def finish(self):
        if self.process.GetState() == lldb.eStateExited:
            return self.process.GetExitStatus()
        if self.allocations is not None:
            self.allocations.end()
        self.returns.end()
        kept = self.watchers.ids if self.watchers is not None else set()
        for point in [self.target.GetBreakpointAtIndex(k) for k in range(self.target.GetNumBreakpoints())]:
            if point.GetID() not in kept:
                self.target.BreakpointDelete(point.GetID())
        self.unwound = None
        self.process.Continue()
        if self.process.GetState() != lldb.eStateExited:
            return None
        return self.process.GetExitStatus()


# lldb's names of the registers the walk names as gdb does
REGISTER_NAMES = {("eflags", 8): "rflags"}


def signal_of(description):
    found = re.search(r"\b(SIG[A-Z]+)\b", description)
    if found:
        return found.group(1)
    # lldb names some faults by the exception x86 raised
    for words, name in (("invalid address", "SIGSEGV"), ("general protection", "SIGSEGV"),
                        ("divide", "SIGFPE"), ("invalid opcode", "SIGILL")):
        if words in description:
            return name
    return None
