"""lldb started over the program with its driver inside, and what it says when it cannot run the walk."""

import functools
import glob
import os
import re
import subprocess
import time

from walk.debuggers import compiling, debugger_environment
from walk.system.process import Failure, need, run_bounded

# What lldb says on standard error when it cannot run the walk at all, and what to do about it.
CANNOT_SCRIPT = (
    (r"No module named 'lldb", "lldb cannot load its Python module: install it (apt-get install python3-lldb-14)"),
    (r"No module named '([\w.]+)'", "lldb's Python cannot import %s: install it for the Python lldb was built with "
                                     "(on Debian: apt-get install python3-lldb-14, which brings what it needs)"),
    (r"no embedded script interpreter", "this lldb has no Python support: install Debian's lldb with python3-lldb-14"),
)
REFUSES = {"windows": "lldb walks the Linux builds only: walk the Windows build with gdb (--debugger gdb)"}


def launch(program, tmp, deadline, windows, bytecode):  # pylint: disable=unused-argument
    """(command(request path), environment) of the lldb that walks the copy of the program (named in the request)."""
    lldb = need("lldb", "apt-get install lldb python3-lldb-14")
    # lldb keeps a folder of its own in TMPDIR: it goes with the walk's
    env = dict(lldb_environment(lldb, deadline), TMPDIR=tmp)
    return functools.partial(lldb_command, lldb, bytecode=bytecode), env


# The driver, imported by its module's name from the package compiling() puts on the path.
DRIVER = __name__.rsplit(".", 1)[0] + ".driver"


def lldb_command(lldb, request_path, bytecode=None):
    return [
        lldb,
        "--no-lldbinit",  # the user's own start-up files stay out of the walk
        "--batch",
        "--no-use-colors",
        # no separate debug information (the C library's): it was 200 ms of every start
        "-O", "settings set symbols.enable-external-lookup false",
        "-o", "script walk_request = %r; %s" % (request_path, compiling(bytecode)),
        "-o", "command script import %s" % DRIVER,
    ]


def lldb_environment(lldb, deadline=None):
    """lldb's environment with its Python module on PYTHONPATH: Debian's python3-lldb package puts the
    module under the llvm tree that lldb runs from; another lldb names its folder (lldb -P)."""
    root = os.path.dirname(os.path.dirname(os.path.realpath(lldb)))
    if deadline is None:
        deadline = time.monotonic() + 30
    # newest Python first: python3.11 before python3, which holds only links. The module in
    # lldb's own tree is looked for first: asking `lldb -P` is a whole lldb start, a sixth of a walk's
    def folders():
        yield from sorted(glob.glob(os.path.join(root, "lib", "python3*", "*-packages")), reverse=True)
        yield said_by(lldb, deadline)

    for folder in folders():
        if folder and os.path.isfile(os.path.join(folder, "lldb", "__init__.py")):
            env = dict(debugger_environment(), PYTHONDONTWRITEBYTECODE="1")
            env["PYTHONPATH"] = os.pathsep.join(filter(None, [folder, os.environ.get("PYTHONPATH")]))
            # lldb's embedded Python takes its home from the first python3 on
            # PATH. One of another install (pyenv, a virtual environment)
            # lacks modules lldb's own imports; the system's lldb and the
            # Python it was built with share a folder.
            beside = os.path.dirname(os.path.abspath(lldb))
            if os.path.isfile(os.path.join(beside, os.path.basename(os.path.dirname(folder)))):
                env["PATH"] = os.pathsep.join(filter(None, [beside, os.environ.get("PATH")]))
            return env
    raise Failure("lldb's Python module is missing: install it (apt-get install %s)" % lldb_python_package(root))


def said_by(lldb, deadline):
    """The folder of lldb's Python module as `lldb -P` names it (Debian's lldb 14 names one that does not exist)."""
    try:
        return run_bounded([lldb, "-P"], deadline)[1].decode(errors="replace").strip()
    except OSError:
        return ""
    except subprocess.TimeoutExpired:
        raise Failure("lldb did not finish the walk in time: `lldb -P` gave no answer; reinstall lldb "
                      "(apt-get install --reinstall lldb), or give it a longer --timeout") from None


def lldb_python_package(llvm_root):
    version = re.fullmatch(r"llvm-(\d+)", os.path.basename(llvm_root))
    return "python3-lldb-" + version.group(1) if version else "python3-lldb"
