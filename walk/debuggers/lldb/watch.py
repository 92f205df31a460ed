"""The breakpoints that watch the program's calls under lldb without stopping its step: its allocations,
the returns the walk shows, and the C library calls that send the debugger a signal or end the program.
lldb calls each callback by its name in this module."""

import lldb  # pylint: disable=import-error

from walk.model import fill
from walk.model.signals import SIGNAL_CALL_ARGUMENTS, SIGNAL_CALLS, sends_to_debugger, signal_name, signal_sent
from walk.model import shapes

class Watchers:
    """The C library calls the walk watches to the program's end: those that send a signal (SIGNAL_CALLS,
    syscall), the program stopped there, before the signal leaves it, when it would reach the debugger; and
    _exit, which tells an exit from a death by SIGKILL: lldb gives the signal's number as the exit status."""

    live = None  # the one each callback reaches: lldb calls a function by its name

    def __init__(self, session):
        self.session = session
        self.target = session.target
        self.wide = self.target.GetAddressByteSize() == 8
        self.calls = {}  # breakpoint id -> the call it watches
        self.signalling = None  # the signal the program was stopped sending to the debugger
        self.exited = None  # what the program gave _exit, once it has called it
        Watchers.live = self
        placed = set()
        for name in list(SIGNAL_CALLS) + ["syscall", "_exit"]:
            for address in library_function(self.target, name):
                if address in placed:
                    continue
                placed.add(address)
                point = self.target.BreakpointCreateByAddress(address)
                point.SetScriptCallbackFunction(__name__ + ".watched_call")
                self.calls[point.GetID()] = name
        self.ids = set(self.calls)

    def reached(self, frame, point):
        call = self.calls.get(point)
        if call == "_exit":
            self.exited = arguments(frame, 1, self.wide)[0] & 0xff
            return False
        sent = signal_sent(call, arguments(frame, SIGNAL_CALL_ARGUMENTS, self.wide), 8 if self.wide else 4)
        if sent is None or not sends_to_debugger(self.session.process.GetProcessID(), sent, self.session.debugger):
            return False
        self.signalling = signal_name(sent[1])
        return True

    def stopped_at(self, thread):
        """Whether the thread stopped at one of these breakpoints."""
        return thread.GetStopReason() == lldb.eStopReasonBreakpoint and any(
            thread.GetStopReasonDataAtIndex(k) in self.ids for k in range(0, thread.GetStopReasonDataCount(), 2))

    def killed(self, status):
        """Whether an exit status lldb tells is SIGKILL's: the program never gave it to _exit."""
        return status == SIGKILL and self.exited != status


SIGKILL = 9


def arguments(frame, count, wide):
    """The first arguments of the call the frame has just entered, as unsigned words."""
    if wide:
        return [frame.FindRegister(r).GetValueAsUnsigned() for r in ("rdi", "rsi", "rdx", "rcx")[:count]]
    error = lldb.SBError()
    data = frame.GetThread().GetProcess().ReadMemory(frame.GetSP() + 4, 4 * count, error)
    return [int.from_bytes(data[4 * k:4 * k + 4], "little") for k in range(count)] if error.Success() else [0] * count


def library_function(target, name):
    """Where the C library's function of that name begins, loaded."""
    for k in range(target.FindSymbols(name).GetSize()):
        symbol = target.FindSymbols(name).GetContextAtIndex(k).GetSymbol()
        address = symbol.GetStartAddress().GetLoadAddress(target)
        if symbol.GetType() == lldb.eSymbolTypeCode and address != lldb.LLDB_INVALID_ADDRESS and symbol.GetName() == name \
                and symbol.GetStartAddress().GetModule().GetFileSpec().GetFilename().startswith("libc."):
            yield address


def watched_call(frame, location, _extra, _session):
    try:
        return Watchers.live.reached(frame, location.GetBreakpoint().GetID())
    except Exception:  # pylint: disable=broad-except
        return False  # what lldb would print and go on from


class Allocations:
    """The program's calls of malloc, calloc, realloc and free, each recorded as it returns without
    stopping the step it happens in: operator new and delete, and a container's buffer, go through them."""

    CALLS = {"malloc": 1, "calloc": 2, "realloc": 2, "free": 1}
    live = None  # the one each callback reaches: lldb calls a function by its name

    def __init__(self, target, filled):
        self.target = target
        self.wide = target.GetAddressByteSize() == 8
        self.sizes = fill.Sizes() if filled else None
        self.calls = []
        self.busy = None  # the breakpoint awaiting a call's return: a call inside one is that one's
        self.points = []
        Allocations.live = self

    def start(self):
        for name in self.CALLS:
            for address in library_function(self.target, name):
                point = self.target.BreakpointCreateByAddress(address)
                point.SetScriptCallbackFunction(__name__ + ".entered_" + name)
                self.points.append(point.GetID())

    def arguments(self, frame, count):
        return arguments(frame, count, self.wide)

    def entered(self, frame, call):
        if self.busy is not None:
            return False
        record = {"call": call, "args": self.arguments(frame, self.CALLS[call]), "result": None, "chain": chain(frame)}
        if call == "free":
            self.calls.append(record)
            if self.sizes is not None:
                self.sizes.freed(record["args"][0])
            return False
        thread = frame.GetThread()
        back = self.target.BreakpointCreateByAddress(thread.GetFrameAtIndex(1).GetPC())
        back.SetScriptCallbackFunction(__name__ + ".returned")
        # where the stack pointer stands once the call has returned past its return address
        self.busy = (back.GetID(), frame.GetSP() + (8 if self.wide else 4), record)
        return False

    def returned(self, frame):
        if self.busy is None or frame.GetSP() != self.busy[1]:
            return False  # a recursion's inner return, or another call's
        point, _, record = self.busy
        record["result"] = frame.FindRegister("rax" if self.wide else "eax").GetValueAsUnsigned()
        self.calls.append(record)
        self.busy = None
        self.target.BreakpointDelete(point)
        if self.sizes is not None:
            tail = self.sizes.returned(record["call"], record["args"], record["result"])
            if tail is not None:
                self.fill_memory(frame.GetThread().GetProcess(), *tail)
        return False

    @staticmethod
    def fill_memory(process, address, count):
        """Writes the heap's fill over the bytes, a megabyte at a time."""
        chunk = bytes([fill.HEAP_BYTE]) * min(count, 1 << 20)
        error = lldb.SBError()
        for at in range(0, count, len(chunk)):
            process.WriteMemory(address + at, chunk[:count - at], error)
            if error.Fail():
                return

    def taken(self):
        out, self.calls = self.calls, []
        return out

    def end(self):
        for point in self.points + ([self.busy[0]] if self.busy else []):
            self.target.BreakpointDelete(point)
        self.points, self.busy = [], None


class Returns:
    """A breakpoint at each return address a watched frame returns to; a return there counts once the
    stack pointer stands where that frame's call began (its CFA), or above: a recursion's calls share the address."""

    live = None  # the one the callback reaches: lldb calls a function by its name

    def __init__(self, session):
        self.session = session
        self.points = {}  # return address -> breakpoint id
        self.waiting = {}  # (return address, the stack pointer once returned) -> (key, Shape)
        self.noted = []
        Returns.live = self

    def watch(self, frame, key, shape):
        caller = frame.GetThread().GetFrameAtIndex(frame.GetFrameID() + 1)
        if not caller.IsValid():
            return
        address = caller.GetPC()
        if address not in self.points:
            point = self.session.target.BreakpointCreateByAddress(address)
            point.SetScriptCallbackFunction(__name__ + ".returned_to")
            self.points[address] = point.GetID()
        self.waiting[(address, frame.GetCFA())] = (key, shape)

    def reached(self, frame):
        # the frame whose stack is now popped: its CFA at the stack pointer, or just below it where the
        # callee popped a hidden argument too (a struct's address, on 32-bit x86); those further out wait on
        pc, sp = frame.GetPC(), frame.GetSP()
        popped = [k for k in self.waiting if k[0] == pc and k[1] <= sp]
        if popped:
            key, shape = self.waiting[max(popped, key=lambda k: k[1])]
            for k in popped:
                del self.waiting[k]
            self.noted.append({"key": key, "shape": shape, "registers": registers(frame)})
        return False

    def taken(self):
        out, self.noted = self.noted, []
        # a frame left another way (longjmp) does not return to its caller: what waits below the stack is gone
        thread = self.session.process.GetSelectedThread() if self.session.process else None
        if thread is not None and thread.IsValid() and thread.GetFrameAtIndex(0).IsValid():
            sp = thread.GetFrameAtIndex(0).GetSP()
            self.waiting = {k: v for k, v in self.waiting.items() if k[1] > sp}
        return out

    def end(self):
        for point in self.points.values():
            self.session.target.BreakpointDelete(point)
        self.points, self.waiting = {}, {}


def registers(frame):
    """The registers a routine leaves what it returns in, as bytes."""
    wide = frame.GetThread().GetProcess().GetTarget().GetAddressByteSize() == 8
    out = {}
    for name in shapes.WIDE_REGISTERS if wide else shapes.NARROW_REGISTERS:
        data = frame.FindRegister(name).GetData()
        error = lldb.SBError()
        raw = data.ReadRawData(error, 0, data.GetByteSize()) if data.GetByteSize() else None
        size = 16 if name.startswith("xmm") else 10 if name == "st0" else 8 if wide else 4
        out[name] = (raw if error.Success() and raw else b"").ljust(size, b"\0")[:size]
    return out


def returned_to(frame, _location, _extra, _session):
    return Returns.live.reached(frame)


def function_name(frame):
    # lldb names a C++ function with its parameters: foo(int*, int)
    name = frame.GetFunctionName()
    return name.split("(", 1)[0] if name else None


def chain(frame):
    """The callers of an allocating call, out to main: where it was called from."""
    out = []
    thread = frame.GetThread()
    for k in range(1, min(thread.GetNumFrames(), 64)):
        caller = thread.GetFrameAtIndex(k)
        entry = caller.GetLineEntry()
        module = caller.GetModule().GetFileSpec()
        name = function_name(caller) or ""
        out.append({"function": name, "source": entry.GetFileSpec().fullpath if entry.IsValid() else None,
                    "line": entry.GetLine() if entry.IsValid() else 0,
                    "library": None if caller.GetModule() == thread.GetProcess().GetTarget().GetModuleAtIndex(0) else module.fullpath})
        if name == "main":
            break
    return out


def entered_malloc(frame, _location, _extra, _session):
    return Allocations.live.entered(frame, "malloc")


def entered_calloc(frame, _location, _extra, _session):
    return Allocations.live.entered(frame, "calloc")


def entered_realloc(frame, _location, _extra, _session):
    return Allocations.live.entered(frame, "realloc")


def entered_free(frame, _location, _extra, _session):
    return Allocations.live.entered(frame, "free")


def returned(frame, _location, _extra, _session):
    return Allocations.live.returned(frame)
