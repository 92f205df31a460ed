"""Runs inside gdb (gdb -x): walks the loaded program and writes the walk as JSON.

walk.py starts gdb with `walk_request` set to the path of a JSON request:
{"output": path, "into": bool, "max_steps": int, "remote": "host:port" or null}.
"""

import glob
import os
import sys

import gdb  # pylint: disable=import-error

# The walk's modules, and gdb's printers for the standard library, are compiled once, where
# walk.py's command set sys.pycache_prefix (its cache's folder, which it checked is the user's
# alone) and the umask (debuggers.compiling), until done_compiling(); without one, nothing is written.
from walk.model.core import answer  # noqa: E402
from walk.debuggers.gdb.session import GdbSession  # noqa: E402


def standard_library_printers():
    """gdb's printers for the C++ standard library, as Debian's gcc ships them: registered
    by hand, since the walk lets no script load itself."""
    for folder in sorted(glob.glob("/usr/share/gcc*/python"), reverse=True):
        if os.path.isdir(os.path.join(folder, "libstdcxx")):
            sys.path.insert(0, folder)
            try:
                from libstdcxx.v6 import register_libstdcxx_printers  # pylint: disable=import-outside-toplevel
            except ImportError:
                continue
            register_libstdcxx_printers(None)
            return


def done_compiling():
    """The umask as it was before walk.py's command set it, before the program starts; and what
    gdb's Python imports from here on is compiled as it always was: each time."""
    if "walk_umask" in globals():
        os.umask(walk_umask)  # noqa: F821
    sys.pycache_prefix, sys.dont_write_bytecode = None, True


def main(request_path):
    for setting in ("pagination off", "confirm off", "width 0", "startup-with-shell off", "debuginfod enabled off",
                    # no separate debug files (the C library's): reading them was most of a walk's start, and the walk
                    # reads only the program's own, which lie in the program
                    "debug-file-directory",
                    # a path gdb would show its Python in a message need not be UTF-8
                    "filename-display basename"):
        try:
            gdb.execute("set " + setting, to_string=True)
        except gdb.error:
            pass  # an older gdb without that setting
    standard_library_printers()
    done_compiling()
    GdbSession.request_path = request_path
    answer(request_path, GdbSession, gdb.VERSION, gdb.error)


def profiled(request_path):
    """The walk under cProfile, written to the file WALK_PROFILE names: where a step's time goes."""
    import cProfile  # pylint: disable=import-outside-toplevel
    cProfile.runctx("main(request_path)", globals(), {"request_path": request_path}, os.environ["WALK_PROFILE"])


if os.environ.get("WALK_PROFILE"):
    profiled(walk_request)  # noqa: F821
else:
    main(walk_request)  # noqa: F821  (set by walk.py before this file is sourced)
