"""Runs inside gdb (gdb -x): walks the loaded program and writes the walk as JSON.

walk.py starts gdb with `walk_request` set to the path of a JSON request:
{"output": path, "into": bool, "max_steps": int, "remote": "host:port" or null}.
"""

import os
import re
import sys

import gdb  # pylint: disable=import-error

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from core import NO_DEBUG_INFO, Place, Session, Stack, WalkError, answer, kept_levels  # noqa: E402
from model import Stop, Value  # noqa: E402


class GdbSession(Session):
    name = "gdb"

    def __init__(self, request):
        self.remote = request.get("remote")
        self.program = gdb.current_progspace().filename
        self.last_event = None
        self.unwound = None  # the frames of this stop, found once: a deep stack takes long to unwind
        log = request.get("sanitizer_log")
        self.environment = ["UBSAN_OPTIONS=log_path=%s:print_stacktrace=0" % log] if log else []
        gdb.events.stop.connect(self.stopped)
        gdb.events.exited.connect(self.stopped)

    def stopped(self, event):
        self.last_event = event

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
        self.main_symbol("main")
        gdb.execute("break main", to_string=True)
        self.unwound = None
        gdb.execute("continue" if self.remote else "run", to_string=True)
        stack = self.stack()
        if len(stack) != 1 or stack[0].function != "main":
            raise WalkError("the program did not stop at main under gdb: it has no main the debugger can see (stripped, or not "
                            "this project's program); walk the one the build makes (cmake --workflow --preset debug)")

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
            log = os.path.join(os.path.dirname(walk_request), "source.txt")  # noqa: F821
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
        frame = gdb.newest_frame()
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
        sal = frame.find_sal()
        try:
            source = sal.symtab.fullname() if sal.symtab is not None else None
        except UnicodeDecodeError:
            # gdb gives Python no path that is not UTF-8; the run time's
            # sources have plain paths, so this is the program's own
            source = self.source_path()
        older = None
        if frame.name() != "main":
            older = frames[level + 1] if level + 1 < len(frames) else frame.older()
        # the caller's stack pointer once this frame has returned: where the frame begins
        cfa = int(older.read_register("sp")) if older is not None else None
        return Place(frame.name(), sal.line, source, sal.pc == frame.pc(), cfa)

    def step(self, into):
        self.unwound = None
        gdb.execute("step" if into else "next", to_string=True)

    def step_out(self):
        self.unwound = None
        gdb.execute("finish", to_string=True)

    def stop(self):
        event = self.last_event
        if gdb.selected_thread() is None:
            status = getattr(event, "exit_code", None) if isinstance(event, gdb.ExitedEvent) else None
            return Stop("exit", status=status)
        if isinstance(event, gdb.SignalEvent) and event.stop_signal != "SIGTRAP":
            frame = gdb.newest_frame()
            return Stop("signal", signal=event.stop_signal, address=self.fault_address(event.stop_signal),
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
                # arguments and locals; a static local lives in no frame
                if (sym.is_variable or sym.is_argument) and sym.addr_class != gdb.SYMBOL_LOC_STATIC:
                    found.append(self.describe(sym, frame))
        return sorted(found, key=lambda v: v.decl_line)

    @staticmethod
    def describe(sym, frame):
        value = sym.value(frame)
        if value.is_optimized_out:
            return Value(sym.name, "other", sym.line, None, None, None, optimised_out=True)
        if value.type.strip_typedefs().code in (gdb.TYPE_CODE_REF, gdb.TYPE_CODE_RVALUE_REF):
            # a reference is another name for what it refers to: shown as that, in its storage
            value = value.referenced_value()
        address = None if value.address is None else int(value.address)
        kind, element_kind, element_size, signed, dims = classify(value.type)
        shown = None
        if kind == "other":
            try:
                shown = value.format_string()
            except gdb.error as err:
                shown = "<%s>" % err
        return Value(sym.name, kind, sym.line, address, value.type.sizeof, shown, element_size=element_size,
                     element_kind=element_kind, signed=signed, dims=dims)

    def read_memory(self, address, size):
        try:
            return bytes(gdb.selected_inferior().read_memory(address, size))
        except gdb.MemoryError:
            return None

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

    def finish(self):
        if gdb.selected_thread() is None:
            return self.stop().status
        gdb.execute("delete", to_string=True)
        self.unwound = None
        gdb.execute("continue", to_string=True)
        if gdb.selected_thread() is not None:
            return None
        code = gdb.parse_and_eval("$_exitcode")
        return None if code.type.code == gdb.TYPE_CODE_VOID else int(code)


def scalar_kind(t):
    """(kind, signed) of a type a value of its own can hold, None for any other."""
    t = t.strip_typedefs()
    if t.code == gdb.TYPE_CODE_BOOL:
        return "bool", False
    if t.code == gdb.TYPE_CODE_FLT:
        return "float", True
    if t.code in (gdb.TYPE_CODE_INT, gdb.TYPE_CODE_CHAR):
        char = t.name in ("char", "signed char", "unsigned char")
        return ("char" if char else "int"), t.is_signed
    return None


def classify(t):
    """(kind, element kind, element size, signed, dims) of a variable's type."""
    t = t.strip_typedefs()
    got = scalar_kind(t)
    if got is not None:
        return got[0], None, None, got[1], None
    if t.code == gdb.TYPE_CODE_PTR:
        target = t.target().strip_typedefs()
        got = scalar_kind(target)
        size = None if target.code == gdb.TYPE_CODE_VOID else target.sizeof
        return "pointer", got[0] if got else None, size, False, None
    if t.code == gdb.TYPE_CODE_ARRAY:
        dims = []
        element = t
        while element.code == gdb.TYPE_CODE_ARRAY and len(dims) < 2:
            low, high = element.range()
            dims.append(high - low + 1)
            element = element.target().strip_typedefs()
        got = scalar_kind(element)
        if got is not None and element.sizeof:
            return "array", got[0], element.sizeof, got[1], dims
    return "other", None, None, True, None


def main(request_path):
    for setting in ("pagination off", "confirm off", "width 0", "startup-with-shell off", "debuginfod enabled off",
                    # a path gdb would show its Python in a message need not be UTF-8
                    "filename-display basename"):
        try:
            gdb.execute("set " + setting, to_string=True)
        except gdb.error:
            pass  # an older gdb without that setting
    answer(request_path, GdbSession, gdb.VERSION, gdb.error)


main(walk_request)  # noqa: F821  (set by walk.py before this file is sourced)
