"""The debuggers that step the program, one folder each: how it is started (launch.py) and the driver
that runs inside it (driver.py); debugger.py starts one and reads back the walk its driver records."""

import importlib
import os

# --debugger's choices, the default first: each the name of its folder here
NAMES = ("gdb", "lldb")
# Where the debugger's Python finds the walk's package: the folder that holds walk/.
ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def launch(name):
    """The launch module of one of NAMES: launch(program, tmp, deadline, windows, bytecode) gives
    (command(request path), environment); CANNOT_SCRIPT, what it says when it cannot run the walk
    and the fix; REFUSES, the kinds of program it does not walk and why."""
    return importlib.import_module("%s.%s.launch" % (__name__, name))


def compiling(bytecode):
    """What the debugger's Python runs before the driver: the walk's package put on its path; its modules, the driver's own too,
    compiled where walk.py's are (cache.compiled_into), each folder Python makes there the user's
    alone whatever the umask; the driver puts the umask back (walk_umask) before it walks."""
    return ("import os, sys; sys.path.insert(0, %r); walk_umask = os.umask(0o077); sys.pycache_prefix = %r; "
            "sys.dont_write_bytecode = %r" % (ROOT, bytecode, not bytecode))


def debugger_environment():
    """The user's environment in a UTF-8 locale: the debugger's Python then
    opens a source under a non-ASCII path whatever the user's locale."""
    return {**os.environ, "LC_ALL": "C.UTF-8"}
