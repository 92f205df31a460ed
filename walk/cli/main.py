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
        from walk.system import files, process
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


# Without a source or --program, the walk walks the lesson: in a checkout its build, beside the
# walk's own folder; an installed walk (cmake/install.cmake) has no build, and compiles the copy of
# main.cpp installed beside it as a learner's file is compiled.
ROOT = os.path.dirname(os.path.dirname(HERE))
DEFAULT_PROGRAM = os.path.join(ROOT, "build", "debug", "main")
INSTALLED = os.path.exists(os.path.join(ROOT, "walk", "installed.txt"))
LESSON = os.path.join(ROOT, "main.cpp")
VERSION_FILE = os.path.join(ROOT, "walk", "version.txt")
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
        print("walk: %s" % files.shown(str(line)), file=sys.stderr or open(os.devnull, "w", encoding="utf-8"), flush=True)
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


def finite(value):
    """The value with each infinite or NaN float as the text the page and a table of answers write
    for it, "inf", "-inf" or "nan": JSON has no such numbers, and its readers refuse Python's."""
    if isinstance(value, float) and not math.isfinite(value):
        return "nan" if math.isnan(value) else "inf" if value > 0 else "-inf"
    if isinstance(value, list):
        return [finite(v) for v in value]
    if isinstance(value, dict):
        return {k: finite(v) for k, v in value.items()}
    return value


def dumps(value):
    """json.dumps(value, indent=1) as JSON allows it: the walk's own records are looked at again only
    when they hold a float that is no number."""
    try:
        return json.dumps(value, indent=1, allow_nan=False)
    except ValueError:
        return json.dumps(finite(value), indent=1, allow_nan=False)


def json_parts(walk):
    """The walk as json.dumps(walk, indent=1) gives it, a step at a time: a long walk is never
    one string, nor all its records at once."""
    yield "{"
    for k, (key, value) in enumerate(walk.items()):
        yield "%s\n %s: " % ("," if k else "", json.dumps(key))
        if key != "steps":
            yield dumps(value).replace("\n", "\n ")  # JSON's strings hold no newline
            continue
        yield "["
        for n, step in enumerate(value):
            yield "%s\n  %s" % ("," if n else "", dumps(step).replace("\n", "\n  "))
        yield "\n ]" if value else "]"
    yield "\n}" if walk else "}"


# What each option given an empty value is told.
EMPTY = (
    ("source", "the name of your own file is empty: name the C++ file to walk, or give none to walk --program"),
    ("program", "--program is empty: name the built program, e.g. --program build/debug/main"),
    ("compiler", "--compiler is empty: name the compiler for your file, e.g. --compiler g++"),
    ("check", "--check is empty: name the file of your answers (--check FILE)"),
    ("page", "--page is empty: name the web page to write (--page FILE.html)"),
    ("pictures", "--pictures is empty: name the folder to write the pictures into (--pictures DIR)"),
    ("input", "--input is empty: name the file of the program's input (--input FILE), or - for the walk's own"),
)


def given(value):
    """An option's values as a list: --check may be given again."""
    return value if isinstance(value, list) else [value]


def version():
    """The walk's version, as walk/version.txt holds it (CMakeLists.txt's project() reads it too)."""
    try:
        with open(VERSION_FILE, encoding="utf-8") as f:
            return next(line.strip() for line in f if line.strip() and not line.startswith("#"))
    except (OSError, StopIteration):
        return "unknown (%s is missing: reinstall the walk)" % VERSION_FILE


def arguments(prog=None):
    """The walk's command line: what --help prints, and what its manual page says (cli/manual.py)."""
    parser = argparse.ArgumentParser(prog=prog, description="Step through main in a debugger and show every variable after every step.")
    parser.add_argument("source", nargs="?", help="a C or C++ file of your own, compiled with the lesson's flags and walked")
    parser.add_argument("--compiler", help="the compiler for your own file (default: g++, and gcc for a .c file; clang++ "
                        "for lldb: a .c file gets the C compiler beside the C++ one named)")
    parser.add_argument("--program", help="the built program (default: the lesson: build/debug/main in a checkout; an installed "
                        "walk compiles its copy of main.cpp)")
    parser.add_argument("--json", action="store_true", help="print the walk as JSON")
    parser.add_argument("--into", "--into-foo", dest="into", action="store_true",
                        help="step into every routine of the program's own source as well")
    parser.add_argument("--max-steps", type=positive, default=debugger.MAX_STEPS,
                        help="steps before the walk stops a runaway loop (default: %(default)s)")
    parser.add_argument("--debugger", choices=debuggers.NAMES, default=debuggers.NAMES[0], help="the debugger that steps the program (default: %(default)s)")
    parser.add_argument("--timeout", type=seconds, help="seconds before the walk is given up (default: %g and %g ms a step of --max-steps, "
                        "%g at its default; twice that under wine)" % (debugger.START_SECONDS, debugger.STEP_SECONDS * 1000,
                                                                      debugger.default_timeout(False)))
    parser.add_argument("--check", metavar="ANSWERS", action="append",
                        help="check a table of your own answers against the walk (README: checking your answers); "
                        "given again, or a folder, a class's tables against one walk")
    parser.add_argument("--csv", metavar="FILE", type=file_name, help="with --check: write a learner a row, a cell a column, for a gradebook")
    parser.add_argument("--quiz", action="store_true", help="before each step, say what the variables will hold after it "
                        "(with --json, the answers given as JSON on standard output)")
    parser.add_argument("--worksheet", metavar="FILE.md", type=file_name, help="write an answer table to fill in as FILE.md, and its key "
                        "as FILE-key.md")
    parser.add_argument("--steps", type=step_range, help="with --quiz or --worksheet: only these steps, e.g. 4-8")
    parser.add_argument("--columns", type=column_list, help="with --worksheet: the cells to fill, e.g. b,c,wsk "
                        "(default: every variable of main)")
    parser.add_argument("--page", metavar="FILE.html", help="write the walk as one web page that needs nothing else")
    parser.add_argument("--pictures", metavar="DIR", help="write one SVG picture a step into DIR")
    parser.add_argument("--input", metavar="FILE", help="the program's standard input: FILE, or - for the walk's own "
                        "(default: none, a read gets end of input)")
    parser.add_argument("--output-limit", metavar="BYTES", type=byte_count, default=terminal.OUTPUT_LIMIT,
                        help="how much of the program's output the walk keeps (default: %(default)s)")
    parser.add_argument("--version", action="version", version="walk " + version())
    return parser


def main(argv=None):
    parser = arguments()
    args = parser.parse_args(argv)
    empty = next((fix for dest, fix in EMPTY if "" in given(getattr(args, dest))), None)
    if empty is not None:  # a script's variable left unset, never a wish for the default
        say(empty)
        return process.USAGE
    group = None  # the class's tables, when --check names several
    if args.check:
        if load("cli.class_view").is_class(args.check, args.csv):
            group = args.check
        args.check = args.check[0]
    if args.csv is not None and group is None:
        parser.error("--csv goes with --check")
    if args.columns is not None and not args.worksheet:
        parser.error("--columns goes with --worksheet")
    if args.worksheet and (args.check or args.quiz or args.page or args.pictures or args.json or args.into):
        parser.error("--worksheet goes alone, with --steps and --columns (and a program or a source)")
    if not args.source and args.program is None:
        if INSTALLED:
            args.source = LESSON
        else:
            args.program = DEFAULT_PROGRAM
    if args.input == "-" and args.source in ("-", "/dev/stdin"):
        parser.error("--input - and a program on standard input cannot share it: save one of them in a file")
    if args.steps is not None and not (args.quiz or args.worksheet):
        parser.error("--steps goes with --quiz or --worksheet")
    if sum(map(bool, (args.quiz, args.check, args.page or args.pictures))) > 1 or args.json and (args.page or args.pictures):
        parser.error("choose one of --check, --quiz and --page/--pictures (--json goes with --check, --quiz, or alone)")
    table = None
    if args.check or args.quiz:
        answers = load("judge.answers")
        deadline = time.monotonic() + (args.timeout or 60)  # for reading the answers, which may come down a pipe
        try:
            if group is not None:
                table = load("cli.class_view").gather(group, lambda path: read_answers(path, deadline))
            elif args.check:
                table = read_answers(args.check, deadline)
            if args.quiz and not (sys.stdin is not None and sys.stdin.isatty() and quiz_out(args) is not None
                                  and quiz_out(args).isatty()):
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
                # what was stepped was a copy of the build, made for this walk alone
                result["program"], result["build"] = None, own.build
                if own.renamed and os.path.realpath(result.get("source") or "/") == os.path.realpath(own.renamed[0]):
                    result["source"] = own.renamed[1]
            if result.get("end", {}).get("kind") == "cut" and (table is not None or args.quiz or args.worksheet or args.page or args.pictures
                                                                or args.json):
                say(render.ending(result)[0])  # the table ends with it; elsewhere it goes beside what is shown
            if group is not None:
                status[0] = class_checked(table, result, args)
            elif table is not None:
                status[0] = checked(table, result, args)
            elif args.worksheet:
                status[0] = load("views.worksheet").save(result, args.worksheet, args.steps, args.columns, write_out, say) \
                    or render.status(result)
            elif args.quiz:
                pass  # asked once the debugger and all it started have gone
            elif args.page or args.pictures:
                status[0] = load("views.outputs").save(result, args.page, args.pictures) or render.status(result)
            elif args.json:
                write_out(json_parts(result))  # ASCII whatever the locale: \\u escapes
                status[0] = render.status(result)
            else:
                write_out(render.table(result, wants_color(sys.stdout, os.environ)))
                status[0] = render.status(result)

        wanted_out(args)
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
                                   check=stop_if_signalled, compiled=own.compiled if own else None,
                                   given_ignored=GIVEN_IGNORED)
        if args.quiz:
            return quizzed(result, args.steps, args.json)
    except Failure as err:
        say(err)
        return process.CANNOT_WALK
    return status[0]


def wanted_out(args):
    """Failure unless the files the walk is to write could be: said before the walk, not after."""
    files = load("system.files")
    try:
        if args.csv is not None:
            files.check(args.csv, load("cli.class_view").CSV_FIX)
        if args.worksheet:
            load("views.worksheet").check(args.worksheet)
    except files.Refused as err:
        raise Failure(str(err)) from None


def file_name(text):
    """A file the walk is to write: an empty name would mean the option was not given at all."""
    if not text.strip():
        raise argparse.ArgumentTypeError("%r names no file: name the file to write" % text)
    return text


def column_list(text):
    try:
        return load("views.worksheet").parse_columns(text)
    except ValueError as err:
        raise argparse.ArgumentTypeError(str(err))


def step_range(text):
    try:
        return load("cli.quiz").parse_steps(text)
    except ValueError as err:
        raise argparse.ArgumentTypeError(str(err))


def read_answers(path, deadline):
    answers = load("judge.answers")
    try:
        data = files.read_plain(path, deadline, answers.LARGEST_TABLE)
        if len(data) > answers.LARGEST_TABLE:
            raise answers.TableError("%s is larger than the %d MiB a table of answers may be: check it is your table"
                                     % (path, answers.LARGEST_TABLE >> 20))
        text = data.decode("utf-8")
    except files.NoFile as kind:
        raise answers.TableError("%s is %s, not a file of answers: name the file your table is in" % (path, kind))
    except files.Late:
        raise answers.TableError("your answers in %s came to no end in time: end what writes them, or save them "
                                 "in a file and give that" % path) from None
    except OSError as err:
        raise answers.TableError("cannot read your answers in %s: %s" % (path, err.strerror))
    except UnicodeDecodeError:
        raise answers.TableError("%s is not UTF-8 text: save your answers as plain UTF-8 text" % path)
    return answers.parse(text, path)


def checked(table, result, args):
    """The learner's table against the walk: the marked table and score, and whether all was right."""
    answers, checking, check_view = load("judge.answers"), load("judge.checking"), load("cli.check_view")
    try:
        marks = checking.check(table, result, args.check)
    except answers.TableError as err:
        say(err)
        return process.USAGE
    if args.json:
        write_out(json.dumps(check_view.report_json(marks, result, args.check), indent=1))
    else:
        write_out(check_view.report(table, marks, result, args.check, wants_color(sys.stdout, os.environ)))
    right, filled = checking.score(marks)
    return 0 if right == filled else process.ANSWERS_WRONG


def class_checked(tables, result, args):
    """A class's tables against the walk: a line a learner, then each cell asked, worst first."""
    return load("cli.class_view").checked(load("judge.classes").Class(result, tables), result, args.json, args.csv,
                                          write_out, say)


def quiz_out(args):
    """Where the quiz talks: the terminal of standard output, or of standard error when standard output takes
    the JSON of its answers."""
    return sys.stderr if args.json else sys.stdout


def ask(prompt, out=None):
    """A line typed at the terminal, or EOFError on Ctrl-D.

    Not input(): it writes the prompt and then blocks in C, so a Ctrl-C that
    comes in between would wait for the next Enter to be seen."""
    out = out or sys.stdout
    out.write(prompt)
    out.flush()
    line = sys.stdin.readline()
    if not line:
        raise EOFError
    return line.rstrip("\n")


def quizzed(result, steps, as_json=False):
    out = sys.stderr if as_json else sys.stdout
    game = load("cli.quiz").Quiz(result, lambda prompt: ask(prompt, out), lambda line: print(line, file=out, flush=True),
                                 steps)
    status = 0
    try:
        game.run()
    except EOFError:  # Ctrl-D
        print(file=out)
    except Stopped as stop:
        if stop.signum != signal.SIGINT:
            raise
        print(file=out)
        status = 128 + stop.signum
    lines, (right, asked) = game.summary()
    print("\n".join(lines), file=out)
    if as_json:
        write_out(json.dumps(game.json(), indent=1))
    return status or (0 if right == asked else process.ANSWERS_WRONG)


def run(mask=None):
    """The walk's exit status. mask: the signal mask the walk began with, when its start held every
    signal (walk/walk.py): put back here, where each that came meanwhile ends the walk as it should."""
    try:
        try:
            if mask is not None:
                signal.pthread_sigmask(signal.SIG_SETMASK, mask)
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
