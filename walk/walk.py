#!/usr/bin/env python3
"""Shows what a debugger shows, step by step, as the built program runs main.

One debugger process walks the whole of main; this script starts it, reads
the walk it records and prints it as a table (or as JSON for the tests).
"""

import signal
import sys

# The signals that end the walk. Each unwinds it, so that every process it
# started is ended and its temporary folder removed, then the walk exits with
# 128 + the signal's number, as a shell reports a command a signal ended.
# They are caught before anything else runs, so that none can stop the walk
# half-way through its start.
ENDING_SIGNALS = (signal.SIGHUP, signal.SIGINT, signal.SIGQUIT, signal.SIGTERM, signal.SIGUSR1, signal.SIGUSR2,
                  signal.SIGALRM, signal.SIGPIPE)


class Stopped(BaseException):
    """A signal ended the walk: BaseException, so that no `except Exception` swallows it."""

    def __init__(self, signum):
        super().__init__(signum)
        self.signum = signum


def _stop(signum, _frame):
    # The first signal unwinds the walk; later ones would cut its clean-up short.
    for sig in ENDING_SIGNALS:
        signal.signal(sig, signal.SIG_IGN)
    raise Stopped(signum)


for _sig in ENDING_SIGNALS:
    signal.signal(_sig, _stop)

try:
    import argparse
    import codecs
    import json
    import math
    import os

    sys.dont_write_bytecode = True
    # Through a symlink too: the walk's own folder is where this file really lies.
    HERE = os.path.dirname(os.path.realpath(__file__))
    sys.path.insert(0, HERE)

    import debugger
    import render
    from process import Failure
except Stopped as early:
    sys.exit(128 + early.signum)

DEFAULT_PROGRAM = os.path.join(os.path.dirname(HERE), "build", "debug", "main")
LONGEST_TIMEOUT = 24 * 3600.0


def plainer(err):
    """What a terminal that cannot show a character gets instead: - for the dash, an escape for the rest."""
    bad = err.object[err.start:err.end]
    return "".join("-" if ch == render.UNSET else ch.encode("ascii", "backslashreplace").decode() for ch in bad), err.end


codecs.register_error("walk.plainer", plainer)


def seconds(text):
    try:
        value = float(text)
    except ValueError:
        value = math.nan
    if not (0 < value <= LONGEST_TIMEOUT):  # nan too
        raise argparse.ArgumentTypeError("%r is not a number of seconds above 0 and at most %d" % (text, LONGEST_TIMEOUT))
    return value


def wants_color(stream, environ):
    return stream.isatty() and not environ.get("NO_COLOR") and environ.get("TERM") != "dumb"


def say(line):
    """One line on standard error, if there is one to write to."""
    try:
        print("walk: %s" % line, file=sys.stderr or open(os.devnull, "w", encoding="utf-8"), flush=True)
    except OSError:
        pass


def write_out(text):
    """The walk on standard output, or a Failure saying why it could not be written."""
    try:
        sys.stdout.write(text + "\n")
        sys.stdout.flush()
    except OSError as err:
        # What could not be written must not be tried again as Python exits.
        os.dup2(os.open(os.devnull, os.O_WRONLY), sys.stdout.fileno())
        if isinstance(err, BrokenPipeError):
            raise Stopped(signal.SIGPIPE) from None  # the reader stopped reading: the shell's way, silent
        raise Failure("cannot write the walk to standard output (%s): send it where it can be written" % err.strerror) from None


def main(argv=None):
    parser = argparse.ArgumentParser(description="Step through main in a debugger and show every variable after every step.")
    parser.add_argument("--program", default=DEFAULT_PROGRAM, help="the built program (default: %(default)s)")
    parser.add_argument("--json", action="store_true", help="print the walk as JSON")
    parser.add_argument("--into-foo", action="store_true", help="step into foo's own lines as well")
    parser.add_argument("--debugger", choices=("gdb", "lldb"), default="gdb", help="the debugger that steps the program (default: %(default)s)")
    parser.add_argument("--timeout", type=seconds, help="seconds before the walk is given up (default: 60, 120 under wine)")
    args = parser.parse_args(argv)
    try:
        if sys.stdout is None:  # Python's sign that the walk was started with standard output closed
            raise Failure("standard output is closed: give the walk somewhere to write (a terminal, a file or >/dev/null)")
        sys.stdout.reconfigure(errors="walk.plainer")

        def show(result):
            if args.json:
                write_out(json.dumps(result, indent=1))  # ASCII whatever the locale: \u escapes
            else:
                write_out(render.table(result, wants_color(sys.stdout, os.environ)))

        debugger.walk(args.program, into_foo=args.into_foo, timeout=args.timeout, debugger=args.debugger,
                      show=show, warn=say)
    except Failure as err:
        say(err)
        return 1
    return 0


def run():
    try:
        try:
            status = main()
        finally:
            # Past here a signal has nothing left to end.
            for sig in ENDING_SIGNALS:
                signal.signal(sig, signal.SIG_IGN)
    except Stopped as stop:
        status = 128 + stop.signum
    try:
        if sys.stdout is not None:
            sys.stdout.flush()
    except OSError:  # a reader gone since: nothing more to say to it
        os.dup2(os.open(os.devnull, os.O_WRONLY), sys.stdout.fileno())
    return status


if __name__ == "__main__":
    sys.exit(run())
