"""The breakpoints that watch the program's calls under gdb without stopping its step: its allocations,
the returns the walk shows, and the C library calls that send the debugger a signal."""

import gdb  # pylint: disable=import-error

from walk.model.signals import SIGNAL_CALL_ARGUMENTS, SIGNAL_CALLS, sends_to_debugger, signal_name, signal_sent
from walk.model import fill


class SignalCall(gdb.Breakpoint):
    """At a C library call that sends a signal (SIGNAL_CALLS, syscall): stops the program there, before
    the signal leaves it, when it would reach the debugger; lets it go on otherwise."""

    def __init__(self, address, call, session):
        super().__init__("*0x%x" % address, internal=True)
        self.silent = True
        self.call = call
        self.session = session

    @classmethod
    def place(cls, session):
        placed = set()
        for name in list(SIGNAL_CALLS) + ["syscall"]:
            try:
                address = int(gdb.parse_and_eval("&" + name))
            except gdb.error:
                continue  # a C library without it
            if address not in placed:
                placed.add(address)
                cls(address, name, session)

    def stop(self):
        session = self.session
        try:
            wide = session.pointer_size() == 8
            sent = signal_sent(self.call, arguments(gdb.newest_frame(), SIGNAL_CALL_ARGUMENTS, wide), 8 if wide else 4)
            if sent is None or not sends_to_debugger(gdb.selected_inferior().pid, sent, session.debugger):
                return False
        except (gdb.error, gdb.MemoryError, ValueError):
            return False
        session.signalling = signal_name(sent[1])
        return True


def arguments(frame, count, wide):
    """The first arguments of the call the frame has just entered, as unsigned words."""
    if wide:
        return [int(frame.read_register(r)) & (2 ** 64 - 1) for r in ("rdi", "rsi", "rdx", "rcx")[:count]]
    sp = int(frame.read_register("esp"))
    memory = gdb.selected_inferior().read_memory(sp + 4, 4 * count)
    return [int.from_bytes(bytes(memory)[4 * k:4 * k + 4], "little") for k in range(count)]

class Allocations:
    """The program's calls of malloc, calloc, realloc and free, each recorded as it returns without
    stopping the step it happens in: operator new and delete, and a container's buffer, go through them."""

    CALLS = ("malloc", "calloc", "realloc", "free")

    def __init__(self, pointer_size, filled):
        self.wide = pointer_size == 8
        self.sizes = fill.Sizes() if filled else None
        self.calls = []
        self.busy = False  # a call inside one (realloc's own malloc) is that one's
        self.points = []

    def start(self):
        for name in self.CALLS:
            try:
                address = int(gdb.parse_and_eval("&" + name))
            except gdb.error:
                continue
            self.points.append(Entry("*0x%x" % address, name, self))

    def arguments(self, frame, count):
        return arguments(frame, count, self.wide)

    def result(self, frame):
        return int(frame.read_register("rax" if self.wide else "eax")) & (2 ** (64 if self.wide else 32) - 1)

    def taken(self):
        out, self.calls = self.calls, []
        return out

    def end(self):
        for point in self.points:
            if point.is_valid():
                point.delete()
        self.points = []


def chain(frame):
    """The callers of an allocating call, out to main: where it was called from."""
    out = []
    frame = frame.older()
    while frame is not None and len(out) < 64:
        sal = frame.find_sal()
        try:
            source = sal.symtab.fullname() if sal.symtab is not None else None
        except UnicodeDecodeError:
            source = None
        out.append({"function": (frame.name() or "").split("(", 1)[0], "source": source, "line": sal.line,
                    "library": gdb.solib_name(frame.pc())})
        if frame.name() == "main":
            break
        frame = frame.older()
    return out


class Entry(gdb.Breakpoint):
    def __init__(self, location, call, allocations):
        super().__init__(location, internal=True)
        self.call = call
        self.allocations = allocations

    def stop(self):
        allocations = self.allocations
        if allocations.busy:
            return False
        frame = gdb.newest_frame()
        counts = {"malloc": 1, "calloc": 2, "realloc": 2, "free": 1}
        call = {"call": self.call, "args": allocations.arguments(frame, counts[self.call]), "result": None,
                "chain": chain(frame)}
        if self.call == "free":
            allocations.calls.append(call)
            if allocations.sizes is not None:
                allocations.sizes.freed(call["args"][0])
        else:
            allocations.busy = True
            Returned(frame, call, allocations)
        return False


class Returned(gdb.FinishBreakpoint):
    def __init__(self, frame, call, allocations):
        super().__init__(frame, internal=True)
        self.record = call
        self.allocations = allocations

    def stop(self):
        record = self.record
        record["result"] = self.allocations.result(gdb.newest_frame())
        self.allocations.calls.append(record)
        self.allocations.busy = False
        if self.allocations.sizes is not None:
            tail = self.allocations.sizes.returned(record["call"], record["args"], record["result"])
            if tail is not None:
                fill_memory(*tail)
        return False

    def out_of_scope(self):
        self.allocations.busy = False


def fill_memory(address, count):
    """Writes the heap's fill over the bytes, a megabyte at a time."""
    inferior = gdb.selected_inferior()
    chunk = bytes([fill.HEAP_BYTE]) * min(count, 1 << 20)
    for at in range(0, count, len(chunk)):
        try:
            inferior.write_memory(address + at, chunk[:count - at])
        except gdb.error:
            return


class Return(gdb.FinishBreakpoint):
    """At the return address of one frame, as that frame returns: notes the registers and lets the step go on."""

    def __init__(self, frame, key, shape, session):
        super().__init__(frame, internal=True)
        self.key = key
        self.shape = shape
        self.session = session

    def stop(self):
        self.session.returns.append({"key": self.key, "shape": self.shape, "registers": self.session.registers(gdb.newest_frame())})
        return False
