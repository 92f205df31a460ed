"""gdb started over the program with its driver inside, and what it says when it cannot run the walk."""

import functools
import os

from walk.debuggers import compiling, debugger_environment
from walk.system.process import need

HERE = os.path.dirname(os.path.abspath(__file__))
WINDOWS_GDB = "i686-w64-mingw32-gdb"

# What gdb says on standard error when it cannot run the walk at all, and what to do about it.
CANNOT_SCRIPT = (
    (r"Python scripting is not supported", "this gdb has no Python support: install a gdb built with Python (apt-get install gdb)"),
)
REFUSES = {}  # it walks the Linux builds and, through gdbserver under wine, the Windows one


def launch(program, tmp, deadline, windows, bytecode):  # pylint: disable=unused-argument
    """(command(request path), environment) of the gdb that walks the copy of the program."""
    gdb = need(WINDOWS_GDB, "apt-get install gdb-mingw-w64") if windows else need("gdb", "apt-get install gdb")
    return functools.partial(gdb_command, gdb, program, remote=windows, bytecode=bytecode), debugger_environment()


def gdb_command(gdb, program, request_path, remote=False, bytecode=None):
    # A remote Windows target would otherwise copy every system DLL over the
    # wire for symbols the walk never reads.
    sysroot = ["-iex", "set sysroot /nonexistent"] if remote else []
    return [
        gdb,
        "-nx",  # the user's own start-up files stay out of the walk
        "-nh",
        "-q",
        "-batch",
        "-iex", "set auto-load python-scripts off",
        "-iex", "set auto-load gdb-scripts off",
        *sysroot,
        "-ex", "python walk_request = %r; %s" % (request_path, compiling(bytecode)),
        "-x", os.path.join(HERE, "driver.py"),
        program,
    ]
