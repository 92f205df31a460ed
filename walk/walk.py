#!/usr/bin/env python3
"""Shows what a debugger shows, step by step, as the built program runs main.

One debugger process walks the whole of main; this script starts it, reads
the walk it records and prints it as a table (or as JSON for the tests).
"""

import argparse
import json
import os
import signal
import sys

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, HERE)

import compile as build  # noqa: E402
import debugger  # noqa: E402
import render  # noqa: E402
from process import Failure  # noqa: E402

DEFAULT_PROGRAM = os.path.join(ROOT, "build", "debug", "main")


def wants_color(stream, environ):
    return stream.isatty() and not environ.get("NO_COLOR") and environ.get("TERM") != "dumb"


def positive(text):
    try:
        value = int(text)
    except ValueError:
        value = 0
    if value < 1:
        raise argparse.ArgumentTypeError("%r is not a whole number of steps above 0" % text)
    return value


def main(argv=None):
    parser = argparse.ArgumentParser(description="Step through main in a debugger and show every variable after every step.")
    parser.add_argument("source", nargs="?", help="a C++ file of your own, compiled with the debug preset's flags and walked")
    parser.add_argument("--compiler", default="g++", help="the compiler for your own file (default: %(default)s; clang++ for lldb)")
    parser.add_argument("--program", default=DEFAULT_PROGRAM, help="the built program (default: %(default)s)")
    parser.add_argument("--json", action="store_true", help="print the walk as JSON")
    parser.add_argument("--into", "--into-foo", dest="into", action="store_true",
                        help="step into every routine of the program's own source as well")
    parser.add_argument("--max-steps", type=positive, default=10000, help="steps before the walk stops a runaway loop (default: %(default)s)")
    parser.add_argument("--debugger", choices=("gdb", "lldb"), default="gdb", help="the debugger that steps the program (default: %(default)s)")
    parser.add_argument("--timeout", type=float, help="seconds before the walk is given up (default: 60, 120 under wine)")
    args = parser.parse_args(argv)
    # Stopped from outside, the walk still ends the processes it started.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    try:
        program = build.build(args.source, args.compiler) if args.source else args.program
        result = debugger.walk(program, into=args.into, timeout=args.timeout, debugger=args.debugger,
                               max_steps=args.max_steps, sanitizer=bool(args.source))
    except build.CompileError as err:
        sys.stderr.write(err.output)
        return build.STATUS
    except Failure as err:
        print("walk: %s" % err, file=sys.stderr)
        return 1
    except KeyboardInterrupt:
        return 130
    if args.json:
        print(json.dumps(result, indent=1))
    else:
        print(render.table(result, wants_color(sys.stdout, os.environ)))
    return render.status(result)


if __name__ == "__main__":
    sys.exit(main())
