"""Runs inside lldb (command script import): walks the program and writes the walk as JSON.

walk.py starts lldb with `walk_request` set, in lldb's script session, to the
path of a JSON request: {"output": path, "into": bool, "max_steps": int, "program": path}.
"""

import os
import re
import sys

import lldb  # pylint: disable=import-error

# The walk's modules are compiled once, where walk.py's command set sys.pycache_prefix (its cache's
# folder, which it checked is the user's alone) and the umask (debuggers.compiling); without one,
# nothing is written.
try:
    from walk.model.core import answer  # noqa: E402
    from walk.debuggers.lldb.session import LldbSession  # noqa: E402
finally:
    # what the debugger's Python imports later is compiled as it always was: each time
    sys.pycache_prefix, sys.dont_write_bytecode = None, True


def __lldb_init_module(debugger, session):
    if "walk_umask" in session:
        os.umask(session["walk_umask"])  # as it was before walk.py's command set it (debuggers.compiling)
    LldbSession.debugger = debugger
    version = re.search(r"\d+(\.\d+)+", lldb.SBDebugger.GetVersionString())
    if os.environ.get("WALK_PROFILE"):
        # where a step's time goes, written to the file it names
        import cProfile  # pylint: disable=import-outside-toplevel
        cProfile.runctx("answer(path, LldbSession, version)", globals(),
                        {"path": session["walk_request"], "version": version.group(0) if version else ""}, os.environ["WALK_PROFILE"])
        return
    answer(session["walk_request"], LldbSession, version.group(0) if version else "")
