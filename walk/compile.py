"""Builds a learner's own C++ file for the walk: the debug preset's flags, the
undefined-behaviour sanitizer, and a cache outside the source tree."""

import hashlib
import os
import subprocess
import sys
import tempfile
import time

from process import Failure, need, run_bounded

# The debug preset's flags (CMakeLists.txt's program_build), warnings shown but
# not fatal: an exercise that warns is still worth walking.
FLAGS = ["-std=c++20", "-O0", "-g", "-Wall", "-Wextra", "-Wpedantic", "-Wconversion", "-Wsign-conversion", "-Wshadow"]
# Reports each signed overflow, bad shift and division by zero as it happens and
# lets the program go on; at -O0 every local keeps its own storage.
SANITIZER = ["-fsanitize=undefined", "-fno-omit-frame-pointer"]
PACKAGES = {"g++": "apt-get install g++", "clang++": "apt-get install clang"}
TIMEOUT = 120


class CompileError(Exception):
    """The compiler refused the file; its output is shown as it printed it."""

    def __init__(self, output):
        super().__init__(output)
        self.output = output


def cache_root(environ=os.environ):
    base = environ.get("XDG_CACHE_HOME") or os.path.join(os.path.expanduser("~"), ".cache")
    return os.path.join(base, "pointer-steps")


def version_of(compiler):
    try:
        return run_bounded([compiler, "--version"], time.monotonic() + 30)[1].decode(errors="replace")
    except (OSError, subprocess.TimeoutExpired) as err:
        raise Failure("cannot run %s: %s" % (compiler, err))


def build(source, compiler="g++", sanitize=True, environ=os.environ):
    """The built program for the source file, compiled once for its content, flags and compiler."""
    source = os.path.abspath(source)
    try:
        with open(source, "rb") as f:
            content = f.read()
    except OSError as err:
        raise Failure("cannot read %s: %s" % (source, err.strerror))
    tool = need(compiler, PACKAGES.get(os.path.basename(compiler), "install a C++ compiler"))
    flags = FLAGS + (SANITIZER if sanitize else [])
    key = hashlib.sha256()
    for part in (content, source.encode(), "\0".join(flags).encode(), tool.encode(), version_of(tool).encode()):
        key.update(part)
        key.update(b"\0")
    folder = os.path.join(cache_root(environ), key.hexdigest()[:32])
    program = os.path.join(folder, os.path.splitext(os.path.basename(source))[0] or "program")
    said = program + ".warnings"
    if os.access(program, os.X_OK) and os.path.isfile(said):
        show(said)
        return program
    try:
        os.makedirs(folder, exist_ok=True)
        # built beside its final place and moved there whole: a walk never runs half a binary
        handle, partial = tempfile.mkstemp(dir=folder, prefix=".building-")
        os.close(handle)
    except OSError as err:
        raise Failure("cannot write the build cache %s: %s (set XDG_CACHE_HOME to a folder you can write)"
                      % (folder, err.strerror))
    try:
        try:
            # the compiler's own children (cc1plus, the linker) go with it at the deadline
            status, out, err = run_bounded([tool, *flags, "-x", "c++", source, "-o", partial], time.monotonic() + TIMEOUT,
                                           stderr=subprocess.PIPE, cwd=os.path.dirname(source))
        except subprocess.TimeoutExpired:
            raise Failure("%s did not finish compiling %s in %d s" % (compiler, source, TIMEOUT))
        out, err = out.decode(errors="replace"), err.decode(errors="replace")
        if status != 0:
            raise CompileError(err or out or "%s failed with status %d\n" % (compiler, status))
        with open(said, "w", encoding="utf-8") as f:
            f.write(err)
        os.replace(partial, program)
    except OSError as err:
        raise Failure("cannot write the build cache %s: %s" % (folder, err.strerror))
    finally:
        if os.path.exists(partial):
            os.remove(partial)
    show(said)
    return program


def show(said):
    """The compiler's warnings, as it gave them, on every walk of the file."""
    with open(said, encoding="utf-8") as f:
        sys.stderr.write(f.read())
