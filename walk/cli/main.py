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


CAUGHT = []  # the signal that ended the walk, once one has come


def _stop(signum, _frame):
    # The first signal unwinds the walk; later ones would cut its clean-up short.
    for sig in ENDING_SIGNALS:
        signal.signal(sig, signal.SIG_IGN)
    CAUGHT.append(signum)
    raise Stopped(signum)


def stop_if_signalled():
    """Python drops an exception raised where it cannot go on up (in a callback
    run as an import finishes, say): the signal it carried ends the walk here."""
    if CAUGHT:
        raise Stopped(CAUGHT[0])


# What the walk was started with ignored of them: the program it walks starts so (but SIGPIPE, which
# Python itself ignores as it starts)
GIVEN_IGNORED = []
for _sig in ENDING_SIGNALS:
    if signal.signal(_sig, _stop) == signal.SIG_IGN and _sig != signal.SIGPIPE:
        GIVEN_IGNORED.append(_sig)

try:
    import argparse
    import codecs
    import contextlib
    import importlib
    import json
    import math
    import os
    import stat
    import time

    sys.dont_write_bytecode = True  # never into the checkout: the cache's folder below, or nowhere
    # Through a symlink too: the walk's own folder is where this file really lies.
    HERE = os.path.dirname(os.path.realpath(__file__))

    from walk.build import cache
    # The walk's modules, compiled once into the cache; the table, the page, the answers each
    # imported only by the options that show them (load).
    BYTECODE, REFUSED = cache.bytecode_folder()
    with cache.compiled_into(BYTECODE):
        from walk import debuggers
        from walk.debuggers import debugger
        from walk.system import process
        from walk.views import render
        from walk.system import terminal
        from walk.system.process import Failure
    stop_if_signalled()
except Stopped as early:
    sys.exit(128 + early.signum)

def load(name):
    """One of the walk's modules that only some options need."""
    with cache.compiled_into(BYTECODE):
        return importlib.import_module("walk." + name)


DEFAULT_PROGRAM = os.path.join(os.path.dirname(os.path.dirname(HERE)), "build", "debug", "main")
LONGEST_TIMEOUT = 24 * 3600.0
# The most input the program may be given: it is typed a line at a time.
LARGEST_INPUT = 4 << 20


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


def positive(text):
    try:
        value = int(text)
    except ValueError:
        value = 0
    if value < 1:
        raise argparse.ArgumentTypeError("%r is not a whole number of steps above 0" % text)
    return value


class Progress:
    """How far a walk has gone, on one line of standard error at a terminal once it has run a
    second, written over as it goes and erased before anything else is shown."""

    AFTER = 1.0

    def __init__(self, stream):
        self.stream = stream
        self.width = 0  # of the line shown, 0 when none is

    def __call__(self, steps, seconds):
        if seconds >= self.AFTER:
            text = "walk: %d step%s so far, %.0f s" % (steps, "" if steps == 1 else "s", seconds)
            self.put("\r" + text.ljust(self.width))
            self.width = len(text)

    def erase(self):
        if self.width:
            self.put("\r%s\r" % (" " * self.width))
            self.width = 0

    def put(self, text):
        try:
            self.stream.write(text)
            self.stream.flush()
        except (OSError, ValueError):
            self.width = 0


PROGRESS = []  # the walk's progress line, when it shows one


def erase_progress():
    for line in PROGRESS:
        line.erase()


def byte_count(text):
    try:
        value = int(text)
    except ValueError:
        value = -1
    if value < 0:
        raise argparse.ArgumentTypeError("%r is not a whole number of bytes, 0 or more" % text)
    return value


def given_input(name, deadline):
    """The bytes --input names: a file's, a pipe's, or (`-`) the walk's own standard input's when that
    is no terminal; read once, to their end or the deadline."""
    files = load("system.files")
    if name == "-":
        if sys.stdin is None:
            raise Failure("--input - reads the walk's standard input, which is closed: name a file (--input FILE)")
        fd = os.dup(sys.stdin.fileno())
        shown = "standard input"
        if os.isatty(fd):
            os.close(fd)
            raise Failure("--input - reads the walk's standard input, which is a terminal: pipe the input in, or name "
                          "a file (--input FILE)")
    else:
        shown = name
        try:
            st = os.stat(name)
            if not (stat.S_ISREG(st.st_mode) or stat.S_ISFIFO(st.st_mode)):
                raise Failure("--input %s is %s: name a file of the program's input" % (name, "a folder" if stat.S_ISDIR(st.st_mode) else "no file"))
            fd = os.open(name, os.O_RDONLY | os.O_NONBLOCK | os.O_NOCTTY | os.O_CLOEXEC)
        except OSError as err:
            raise Failure("cannot read --input %s: %s" % (name, err.strerror)) from None
    try:
        os.set_blocking(fd, False)
        data = files.read_to_end(fd, deadline, LARGEST_INPUT)
    except files.Late:
        raise Failure("the program's input (%s) came to no end in time: end it, or save it in a file "
                      "and give that (--input FILE)" % shown) from None
    except OSError as err:
        raise Failure("cannot read --input %s: %s" % (name, err.strerror)) from None
    finally:
        os.close(fd)
    if len(data) > LARGEST_INPUT:
        raise Failure("the program's input (%s) is larger than the %d MiB the walk types: give it less"
                      % (shown, LARGEST_INPUT >> 20))
    return data


def say(line):
    """One line on standard error, if there is one to write to."""
    erase_progress()
    try:
        print("walk: %s" % line, file=sys.stderr or open(os.devnull, "w", encoding="utf-8"), flush=True)
    except OSError:
        pass


def write_out(text):
    """The walk on standard output, or a Failure saying why it could not be written; text may
    come in parts (json_parts)."""
    try:
        for part in [text] if isinstance(text, str) else text:
            sys.stdout.write(part)
        sys.stdout.write("\n")
        sys.stdout.flush()
    except OSError as err:
        # What could not be written must not be tried again as Python exits.
        os.dup2(os.open(os.devnull, os.O_WRONLY), sys.stdout.fileno())
        if isinstance(err, BrokenPipeError):
            raise Stopped(signal.SIGPIPE) from None  # the reader stopped reading: the shell's way, silent
        raise Failure("cannot write the walk to standard output (%s): send it where it can be written" % err.strerror) from None


def json_parts(walk):
    """The walk as json.dumps(walk, indent=1) gives it, a step at a time: a long walk is never
    one string, nor all its records at once."""
    yield "{"
    for k, (key, value) in enumerate(walk.items()):
        yield "%s\n %s: " % ("," if k else "", json.dumps(key))
        if key != "steps":
            yield json.dumps(value, indent=1).replace("\n", "\n ")  # JSON's strings hold no newline
            continue
        yield "["
        for n, step in enumerate(value):
            yield "%s\n  %s" % ("," if n else "", json.dumps(step, indent=1).replace("\n", "\n  "))
        yield "\n ]" if value else "]"
    yield "\n}" if walk else "}"


def main(argv=None):
    parser = argparse.ArgumentParser(description="Step through main in a debugger and show every variable after every step.")
    parser.add_argument("source", nargs="?", help="a C++ file of your own, compiled with the debug preset's flags and walked")
    parser.add_argument("--compiler", default="g++", help="the compiler for your own file (default: %(default)s; clang++ for lldb)")
    parser.add_argument("--program", default=DEFAULT_PROGRAM, help="the built program (default: %(default)s)")
    parser.add_argument("--json", action="store_true", help="print the walk as JSON")
    parser.add_argument("--into", "--into-foo", dest="into", action="store_true",
                        help="step into every routine of the program's own source as well")
    parser.add_argument("--max-steps", type=positive, default=debugger.MAX_STEPS,
                        help="steps before the walk stops a runaway loop (default: %(default)s)")
    parser.add_argument("--debugger", choices=debuggers.NAMES, default=debuggers.NAMES[0], help="the debugger that steps the program (default: %(default)s)")
    parser.add_argument("--timeout", type=seconds, help="seconds before the walk is given up (default: %g and %g ms a step of --max-steps, "
                        "%g at its default; twice that under wine)" % (debugger.START_SECONDS, debugger.STEP_SECONDS * 1000,
                                                                      debugger.default_timeout(False)))
    parser.add_argument("--check", metavar="ANSWERS", help="check a table of your own answers against the walk (README: checking your answers)")
    parser.add_argument("--quiz", action="store_true", help="before each step, say what the variables will hold after it")
    parser.add_argument("--steps", type=step_range, help="with --quiz: only these steps, e.g. 4-8")
    parser.add_argument("--page", metavar="FILE.html", help="write the walk as one web page that needs nothing else")
    parser.add_argument("--pictures", metavar="DIR", help="write one SVG picture a step into DIR")
    parser.add_argument("--input", metavar="FILE", help="the program's standard input: FILE, or - for the walk's own "
                        "(default: none, a read gets end of input)")
    parser.add_argument("--output-limit", metavar="BYTES", type=byte_count, default=terminal.OUTPUT_LIMIT,
                        help="how much of the program's output the walk keeps (default: %(default)s)")
    args = parser.parse_args(argv)
    if args.input == "-" and args.source in ("-", "/dev/stdin"):
        parser.error("--input - and a program on standard input cannot share it: save one of them in a file")
    if args.steps is not None and not args.quiz:
        parser.error("--steps goes with --quiz")
    if sum(map(bool, (args.quiz, args.check, args.page or args.pictures))) > 1 or args.json and (args.quiz or args.page or args.pictures):
        parser.error("choose one of --check, --quiz and --page/--pictures (--json goes with --check, or alone)")
    table = None
    if args.check or args.quiz:
        answers = load("judge.answers")
        try:
            if args.check:
                table = read_answers(args.check)
            if args.quiz and not (sys.stdin is not None and sys.stdin.isatty() and sys.stdout is not None and sys.stdout.isatty()):
                raise answers.TableError("--quiz asks its questions at a terminal: run it in one, or write your answers "
                                         "in a table and check them with --check FILE")
        except answers.TableError as err:
            say(err)
            return process.USAGE
    status = [0]
    own = None  # a learner's file, built: the debugger steps a private copy of the cache's entry
    try:
        if sys.stdout is None:  # Python's sign that the walk was started with standard output closed
            raise Failure("standard output is closed: give the walk somewhere to write (a terminal, a file or >/dev/null)")
        sys.stdout.reconfigure(errors="walk.plainer")

        def show(result):
            stop_if_signalled()
            erase_progress()
            if own is not None:
                result["program"] = own.entry
                if own.renamed and os.path.realpath(result.get("source") or "/") == os.path.realpath(own.renamed[0]):
                    result["source"] = own.renamed[1]
            if result.get("end", {}).get("kind") == "cut" and (table is not None or args.quiz or args.page or args.pictures or args.json):
                say(render.ending(result)[0])  # the table ends with it; elsewhere it goes beside what is shown
            if table is not None:
                status[0] = checked(table, result, args)
            elif args.quiz:
                pass  # asked once the debugger and all it started have gone
            elif args.page or args.pictures:
                status[0] = load("views.page").save(result, args.page, args.pictures) or render.status(result)
            elif args.json:
                write_out(json_parts(result))  # ASCII whatever the locale: \\u escapes
                status[0] = render.status(result)
            else:
                write_out(render.table(result, wants_color(sys.stdout, os.environ)))
                status[0] = render.status(result)

        if not args.json and sys.stderr is not None and sys.stderr.isatty():
            PROGRESS.append(Progress(sys.stderr))
        build = load("build.compile") if args.source else None  # before the clock starts: the compile has all its time
        # --timeout bounds a learner's compile and the walk together: the walk gets what the compile left
        deadline = None if args.timeout is None else time.monotonic() + args.timeout
        with contextlib.ExitStack() as stack:
            program = args.program
            stop_if_signalled()
            if args.source:
                try:
                    own = stack.enter_context(build.built(args.source, args.compiler, deadline=deadline))
                except build.CompileError as err:
                    sys.stderr.write(err.output)
                    return process.COMPILER_REFUSED
                program = own.program
            timeout = args.timeout if deadline is None or not args.source else max(deadline - time.monotonic(), 0.001)
            if REFUSED:  # said once a learner's compile, which checks the same folders, has not refused them
                say(REFUSED + " (the walk goes on, compiling its modules each time)")
            stop_if_signalled()
            typed = b"" if args.input is None else given_input(args.input, time.monotonic() + (timeout or 60))
            result = debugger.walk(program, into=args.into, timeout=timeout, debugger=args.debugger,
                                   max_steps=args.max_steps, sanitizer=bool(args.source), show=show, warn=say,
                                   own_file=bool(args.source), typed=typed, output_limit=args.output_limit,
                                   progress=PROGRESS[0] if PROGRESS else None, bytecode=BYTECODE,
                                   check=stop_if_signalled, given_ignored=GIVEN_IGNORED)
        if args.quiz:
            return quizzed(result, args.steps)
    except Failure as err:
        say(err)
        return process.CANNOT_WALK
    return status[0]


def step_range(text):
    try:
        return load("cli.quiz").parse_steps(text)
    except ValueError as err:
        raise argparse.ArgumentTypeError(str(err))


def read_answers(path):
    answers = load("judge.answers")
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
    answers, check_view = load("judge.answers"), load("cli.check_view")
    try:
        marks = answers.check(table, result, args.check)
    except answers.TableError as err:
        say(err)
        return process.USAGE
    if args.json:
        write_out(json.dumps(check_view.report_json(marks, result, args.check), indent=1))
    else:
        write_out(check_view.report(table, marks, result, args.check, wants_color(sys.stdout, os.environ)))
    right, filled = answers.score(marks)
    return 0 if right == filled else process.ANSWERS_WRONG


def ask(prompt):
    """A line typed at the terminal, or EOFError on Ctrl-D.

    Not input(): it writes the prompt and then blocks in C, so a Ctrl-C that
    comes in between would wait for the next Enter to be seen."""
    sys.stdout.write(prompt)
    sys.stdout.flush()
    line = sys.stdin.readline()
    if not line:
        raise EOFError
    return line.rstrip("\n")


def quizzed(result, steps):
    game = load("cli.quiz").Quiz(result, ask, print, steps)
    status = 0
    try:
        game.run()
    except EOFError:  # Ctrl-D
        print()
    except Stopped as stop:
        if stop.signum != signal.SIGINT:
            raise
        print()
        status = 128 + stop.signum
    lines, (right, asked) = game.summary()
    print("\n".join(lines))
    return status or (0 if right == asked else process.ANSWERS_WRONG)


def run():
    try:
        try:
            status = main()
        finally:
            erase_progress()
            # Past here a signal has nothing left to end.
            for sig in ENDING_SIGNALS:
                signal.signal(sig, signal.SIG_IGN)
    except Stopped as stop:
        status = 128 + stop.signum
    if CAUGHT and status != 128 + CAUGHT[0]:
        status = 128 + CAUGHT[0]  # its exception was lost on the way
    try:
        if sys.stdout is not None:
            sys.stdout.flush()
    except OSError:  # a reader gone since: nothing more to say to it
        os.dup2(os.open(os.devnull, os.O_WRONLY), sys.stdout.fileno())
    return status


if __name__ == "__main__":
    sys.exit(run())
