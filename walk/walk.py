#!/usr/bin/env python3
"""Shows what a debugger shows, step by step, as the built program runs main.

One debugger process walks the whole of main; this script starts it, reads
the walk it records and prints it as a table (or as JSON for the tests).
"""

import argparse
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, HERE)

import render  # noqa: E402

DEFAULT_PROGRAM = os.path.join(ROOT, "build", "debug", "main")
BUILD_HINT = "cmake --workflow --preset debug"


class Failure(Exception):
    """Ends the walk with one line on standard error and a non-zero status."""


def gdb_command(gdb, program, request_path):
    return [
        gdb,
        "-nx",  # the user's own start-up files stay out of the walk
        "-nh",
        "-q",
        "-batch",
        "-iex", "set auto-load python-scripts off",
        "-iex", "set auto-load gdb-scripts off",
        "-ex", "python walk_request = %r" % request_path,
        "-x", os.path.join(HERE, "gdb_driver.py"),
        program,
    ]


def run_debugger(command, output, timeout):
    """Runs the debugger in a process group of its own, so that nothing it started outlives it."""
    try:
        proc = subprocess.Popen(
            command,
            stdin=subprocess.DEVNULL,
            stdout=subprocess.PIPE,
            stderr=subprocess.PIPE,
            start_new_session=True,
        )
    except OSError as err:
        raise Failure("cannot start %s: %s" % (command[0], err.strerror))
    try:
        _, err = proc.communicate(timeout=timeout)
    except subprocess.TimeoutExpired:
        raise Failure("%s did not finish the walk within %g s: the build may be broken; rebuild with %s" % (os.path.basename(command[0]), timeout, BUILD_HINT))
    finally:
        kill_group(proc)
    if not os.path.exists(output) or os.path.getsize(output) == 0:
        said = err.decode(errors="replace")
        if "Python scripting is not supported" in said:
            raise Failure("this gdb has no Python support: install a gdb built with Python (apt-get install gdb)")
        last = [line for line in said.splitlines() if line.strip()]
        raise Failure("%s ended without a walk (exit status %s)%s" % (os.path.basename(command[0]), proc.returncode, ": " + last[-1] if last else ""))
    with open(output, encoding="utf-8") as f:
        return json.load(f)


def kill_group(proc):
    try:
        os.killpg(proc.pid, signal.SIGKILL)
    except (ProcessLookupError, PermissionError):
        pass
    proc.wait()


def walk(program, into_foo=False, timeout=60.0):
    """The walk as plain data, from one debugger run over the program."""
    program = os.path.abspath(program)
    if not os.path.isfile(program):
        raise Failure("no built program at %s: build it with %s" % (os.path.relpath(program), BUILD_HINT))
    if not os.access(program, os.X_OK):
        raise Failure("%s is not executable: rebuild it with %s" % (os.path.relpath(program), BUILD_HINT))
    gdb = shutil.which("gdb")
    if gdb is None:
        raise Failure("gdb is not on PATH: install it (apt-get install gdb)")
    with tempfile.TemporaryDirectory(prefix="walk-") as tmp:
        output = os.path.join(tmp, "walk.json")
        request = os.path.join(tmp, "request.json")
        with open(request, "w", encoding="utf-8") as f:
            json.dump({"output": output, "into_foo": into_foo}, f)
        result = run_debugger(gdb_command(gdb, program, request), output, timeout)
    if "error" in result:
        raise Failure(result["error"])
    return result


def wants_color(stream, environ):
    return stream.isatty() and not environ.get("NO_COLOR") and environ.get("TERM") != "dumb"


def main(argv=None):
    parser = argparse.ArgumentParser(description="Step through main in a debugger and show every variable after every step.")
    parser.add_argument("--program", default=DEFAULT_PROGRAM, help="the built program (default: %(default)s)")
    parser.add_argument("--json", action="store_true", help="print the walk as JSON")
    parser.add_argument("--into-foo", action="store_true", help="step into foo's own lines as well")
    parser.add_argument("--timeout", type=float, default=60.0, help="seconds before the walk is given up (default: %(default)s)")
    args = parser.parse_args(argv)
    try:
        result = walk(args.program, into_foo=args.into_foo, timeout=args.timeout)
    except Failure as err:
        print("walk: %s" % err, file=sys.stderr)
        return 1
    except KeyboardInterrupt:
        return 130
    if args.json:
        print(json.dumps(result, indent=1))
    else:
        print(render.table(result, wants_color(sys.stdout, os.environ)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
