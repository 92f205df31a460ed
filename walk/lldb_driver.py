"""Runs inside lldb (command script import): walks the program and writes the walk as JSON.

walk.py starts lldb with `walk_request` set, in lldb's script session, to the
path of a JSON request: {"output": path, "into_foo": bool, "program": path}.
"""

import os
import re
import sys

import lldb  # pylint: disable=import-error

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from core import NO_DEBUG_INFO, Session, Var, WalkError, answer  # noqa: E402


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

    def start(self):
        self.target.BreakpointCreateByName("main")
        info = lldb.SBLaunchInfo(None)
        # The program reads no environment. Without one its stack, and so
        # every address the walk shows, is the same on every run and under
        # either debugger.
        info.SetEnvironmentEntries([], False)
        error = lldb.SBError()
        self.process = self.target.Launch(info, error)
        if error.Fail() or not self.process.IsValid():
            raise WalkError("lldb could not start the program: %s" % error.GetCString())
        if self.where() is None or self.where()[2] != 0:
            raise WalkError("the program did not stop at main under lldb: it has no main the debugger can see (stripped, or not "
                            "this project's program); walk the one the build makes (cmake --workflow --preset debug)")

    def context(self, function):
        for ctx in self.target.FindFunctions(function):
            if ctx.GetFunction().IsValid():
                return ctx
        raise WalkError(NO_DEBUG_INFO)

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
        return self.context("main").GetCompileUnit().GetFileSpec().fullpath

    def frames(self):
        if self.process is None or self.process.GetState() != lldb.eStateStopped:
            return []
        thread = self.process.GetSelectedThread()
        return [thread.GetFrameAtIndex(k) for k in range(thread.GetNumFrames())]

    @staticmethod
    def function_name(frame):
        # lldb names a C++ function with its parameters: foo(int*, int)
        return (frame.GetFunctionName() or "").split("(", 1)[0]

    def where(self):
        frames = self.frames()
        if not frames:
            return None
        names = [self.function_name(f) for f in frames]
        depth = names.index("main") if "main" in names else -1
        return names[0], frames[0].GetLineEntry().GetLine(), depth

    def step(self, into):
        thread = self.process.GetSelectedThread()
        if into:
            thread.StepInto()
        else:
            thread.StepOver()

    def variable(self, name, level):
        frame = self.frames()[level]
        value = frame.FindVariable(name)
        if not value.IsValid():
            return None
        address = value.GetLoadAddress()
        if address == lldb.LLDB_INVALID_ADDRESS:
            return Var(name, value.GetDeclaration().GetLine(), None, None, None, optimised_out=True)
        error = lldb.SBError()
        if value.GetType().IsArrayType():
            shown = [value.GetChildAtIndex(k).GetValueAsSigned(error, 0) for k in range(value.GetNumChildren())]
        elif value.GetType().IsPointerType():
            shown = value.GetValueAsUnsigned(error, 0)
        else:
            shown = value.GetValueAsSigned(error, 0)
        if error.Fail():
            raise WalkError(
                "lldb cannot read %s at line %d (%s): walk a plain debug build "
                "(cmake --workflow --preset debug)" % (name, frame.GetLineEntry().GetLine(), error.GetCString())
            )
        return Var(name, value.GetDeclaration().GetLine(), address, value.GetByteSize(), shown)

    def finish(self):
        self.target.DeleteAllBreakpoints()
        self.process.Continue()
        if self.process.GetState() != lldb.eStateExited:
            return None
        return self.process.GetExitStatus()


def __lldb_init_module(debugger, session):
    LldbSession.debugger = debugger
    version = re.search(r"\d+(\.\d+)+", lldb.SBDebugger.GetVersionString())
    answer(session["walk_request"], LldbSession, version.group(0) if version else "")
