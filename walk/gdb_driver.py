"""Runs inside gdb (gdb -x): walks the loaded program and writes the walk as JSON.

walk.py starts gdb with `walk_request` set to the path of a JSON request:
{"output": path, "into_foo": bool, "remote": "host:port" or null}.
"""

import os
import re
import sys

import gdb  # pylint: disable=import-error

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from core import NO_DEBUG_INFO, Session, Var, WalkError, answer  # noqa: E402


class GdbSession(Session):
    name = "gdb"

    def __init__(self, request):
        self.remote = request.get("remote")
        self.program = gdb.current_progspace().filename

    def start(self):
        if self.remote:
            gdb.execute("target remote " + self.remote, to_string=True)
        else:
            # The program reads no environment. Without one its stack, and so
            # every address the walk shows, is the same on every run and under
            # either debugger.
            gdb.execute("unset environment", to_string=True)
        gdb.execute("break main", to_string=True)
        gdb.execute("continue" if self.remote else "run", to_string=True)
        if self.where() is None or self.where()[2] != 0:
            raise WalkError("the program did not stop at main under gdb: it has no main the debugger can see (stripped, or not "
                            "this project's program); walk the one the build makes (cmake --workflow --preset debug)")

    def main_symbol(self, function):
        sym = gdb.lookup_global_symbol(function)
        if sym is None or sym.symtab is None:
            raise WalkError(NO_DEBUG_INFO)
        return sym

    def statement_lines(self, function):
        sym = self.main_symbol(function)
        start = int(sym.value().address)
        block = gdb.block_for_pc(start)
        while block.function is None:
            block = block.superblock
        return sorted({e.line for e in sym.symtab.linetable() if e.line > 0 and start <= e.pc < block.end})

    def function_line(self, function):
        return self.main_symbol(function).line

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

    def where(self):
        if gdb.selected_thread() is None:
            return None
        frame = gdb.newest_frame()
        depth = 0
        probe = frame
        while probe is not None and probe.name() != "main":
            probe = probe.older()
            depth += 1
        return frame.name(), frame.find_sal().line, depth if probe is not None else -1

    def step(self, into):
        gdb.execute("step" if into else "next", to_string=True)

    def variable(self, name, level):
        frame = gdb.newest_frame()
        for _ in range(level):
            frame = frame.older()
        sym, _ = gdb.lookup_symbol(name, frame.block())
        if sym is None or not (sym.is_variable or sym.is_argument):
            return None
        value = sym.value(frame)
        if value.is_optimized_out:
            return Var(name, sym.line, None, None, None, optimised_out=True)
        try:
            if value.type.strip_typedefs().code == gdb.TYPE_CODE_ARRAY:
                low, high = value.type.range()
                shown = [int(value[k]) for k in range(low, high + 1)]
            else:
                shown = int(value)
        except gdb.MemoryError as err:
            raise WalkError(
                "gdb cannot read %s at line %d (%s): walk a plain debug build "
                "(cmake --workflow --preset debug)" % (name, frame.find_sal().line, err)
            ) from err
        address = None if value.address is None else int(value.address)
        return Var(name, sym.line, address, value.type.sizeof, shown)

    def finish(self):
        gdb.execute("delete", to_string=True)
        gdb.execute("continue", to_string=True)
        if gdb.selected_thread() is not None:
            return None
        code = gdb.parse_and_eval("$_exitcode")
        return None if code.type.code == gdb.TYPE_CODE_VOID else int(code)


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
