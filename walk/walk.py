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

import answers  # noqa: E402
import check_view  # noqa: E402
import debugger  # noqa: E402
import quiz  # noqa: E402
import render  # noqa: E402
import process  # noqa: E402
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
    parser.add_argument("--program", default=DEFAULT_PROGRAM, help="the built program (default: %(default)s)")
    parser.add_argument("--json", action="store_true", help="print the walk as JSON")
    parser.add_argument("--into", "--into-foo", dest="into", action="store_true",
                        help="step into every routine of the program's own source as well")
    parser.add_argument("--max-steps", type=positive, default=10000, help="steps before the walk stops a runaway loop (default: %(default)s)")
    parser.add_argument("--debugger", choices=("gdb", "lldb"), default="gdb", help="the debugger that steps the program (default: %(default)s)")
    parser.add_argument("--timeout", type=float, help="seconds before the walk is given up (default: 60, 120 under wine)")
    parser.add_argument("--check", metavar="ANSWERS", help="check a table of your own answers against the walk (README: checking your answers)")
    parser.add_argument("--quiz", action="store_true", help="before each step, say what the variables will hold after it")
    parser.add_argument("--steps", type=step_range, help="with --quiz: only these steps, e.g. 4-8")
    args = parser.parse_args(argv)
    if args.steps is not None and not args.quiz:
        parser.error("--steps goes with --quiz")
    if args.quiz and (args.check or args.json):
        parser.error("--quiz asks at a terminal; it goes with neither --check nor --json")
    table = None
    try:
        if args.check:
            table = read_answers(args.check)
        if args.quiz and not (sys.stdin.isatty() and sys.stdout.isatty()):
            raise answers.TableError("--quiz asks its questions at a terminal: run it in one, or write your answers "
                                     "in a table and check them with --check FILE")
    except answers.TableError as err:
        print("walk: %s" % err, file=sys.stderr)
        return process.USAGE
    # Stopped from outside, the walk still ends the processes it started.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    try:
        result = debugger.walk(args.program, into=args.into, timeout=args.timeout, debugger=args.debugger, max_steps=args.max_steps)
    except Failure as err:
        print("walk: %s" % err, file=sys.stderr)
        return process.CANNOT_WALK
    except KeyboardInterrupt:
        return 130
    if table is not None:
        return checked(table, result, args)
    if args.quiz:
        return quizzed(result, args.steps)
    if args.json:
        print(json.dumps(result, indent=1))
    else:
        print(render.table(result, wants_color(sys.stdout, os.environ)))
    return render.status(result)


def step_range(text):
    try:
        return quiz.parse_steps(text)
    except ValueError as err:
        raise argparse.ArgumentTypeError(str(err))


def read_answers(path):
    try:
        with open(path, encoding="utf-8") as f:
            text = f.read()
    except OSError as err:
        raise answers.TableError("cannot read your answers in %s: %s" % (path, err.strerror))
    except UnicodeDecodeError:
        raise answers.TableError("%s is not UTF-8 text: save your answers as plain UTF-8 text" % path)
    return answers.parse(text, path)


def checked(table, result, args):
    """The learner's table against the walk: the marked table and score, and whether all was right."""
    try:
        marks = answers.check(table, result, args.check)
    except answers.TableError as err:
        print("walk: %s" % err, file=sys.stderr)
        return process.USAGE
    if args.json:
        print(json.dumps(check_view.report_json(marks, result, args.check), indent=1))
    else:
        print(check_view.report(table, marks, result, args.check, wants_color(sys.stdout, os.environ)))
    right, filled = answers.score(marks)
    return 0 if right == filled else process.ANSWERS_WRONG


def quizzed(result, steps):
    game = quiz.Quiz(result, input, print, steps)
    status = 0
    try:
        game.run()
    except EOFError:
        print()
    except KeyboardInterrupt:
        print()
        status = 130
    lines, (right, asked) = game.summary()
    print("\n".join(lines))
    return status or (0 if right == asked else process.ANSWERS_WRONG)


if __name__ == "__main__":
    sys.exit(main())
