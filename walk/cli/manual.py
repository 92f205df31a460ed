"""walk(1), the manual page, made from the parser that --help prints: the build writes it
(cmake/install.cmake), so the page and --help cannot tell different stories.

    manual.py OUT    writes the page to OUT, gzipped when OUT ends in .gz
"""

import argparse
import gzip
import os
import re
import sys

if __name__ == "__main__":
    sys.dont_write_bytecode = True
    sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.dirname(os.path.realpath(__file__)))))

from walk.cli import main  # noqa: E402
from walk.system import process  # noqa: E402

# The sections --help has no room for; the statuses come from process.py.
EXIT_STATUSES = (
    (0, "the walk reached the end of the program and was shown; with --check or --quiz, every answer right"),
    (process.ANSWERS_WRONG, "--check or --quiz: an answer the debugger shows otherwise"),
    (process.USAGE, "options, or a table of answers, that cannot be read"),
    (process.CANNOT_WALK, "the walk could not be made: one line says why and what to do"),
    (process.PROGRAM_FAULTED, "the program died of a signal it does not handle; the walk shows the step where"),
    (process.STEP_LIMIT, "--max-steps ended a runaway loop"),
    (process.COMPILER_REFUSED, "the compiler refused your own file (it says why)"),
    (process.CUT_BY_TIMEOUT, "--timeout cut the walk short: the steps walked before it are shown"),
    ("128 + N", "signal N ended the walk (130: Ctrl-C)"),
)
FILES = (
    ("$XDG_CACHE_HOME/pointer-steps, else ~/.cache/pointer-steps",
     "the walk's cache: the builds of your own files, its compiled modules, and wine's prefix for a Windows program"),
)


def text(line):
    """Plain text as roff prints it: a backslash, a minus and a line's leading dot kept as they are."""
    line = line.replace("\\", "\\e").replace("-", "\\-")
    return "\\&" + line if line.startswith((".", "'")) else line


def page(parser, version):
    """The page, in the man macros."""
    formatter = argparse.HelpFormatter(parser.prog, width=1 << 16)  # roff fills the lines itself
    formatter.add_usage(parser.usage, parser._actions, parser._mutually_exclusive_groups, prefix="")  # pylint: disable=protected-access
    usage = formatter.format_help().strip()
    lines = [
        '.TH WALK 1 "" "pointer-steps %s" "User Commands"' % version,
        ".SH NAME",
        text("walk - " + parser.description.rstrip(".").lower()),
        ".SH SYNOPSIS",
        ".nh", ".ad l",  # an option and its value are never broken across lines
        re.sub(r"\[[^]]*\]", lambda group: group.group().replace(" ", "\\ "), text(usage)),
        ".ad", ".hy",
        ".SH DESCRIPTION",
        text(parser.description),
        ".SH OPTIONS",
    ]
    actions = parser._actions  # pylint: disable=protected-access
    for action in [a for a in actions if not a.option_strings] + [a for a in actions if a.option_strings]:  # as --help orders them
        if action.help == argparse.SUPPRESS:
            continue
        # argparse's own forms of an option and of its help, as --help shows them
        lines += [".TP", ".B " + text(formatter._format_action_invocation(action)),  # pylint: disable=protected-access
                  text(formatter._expand_help(action))]  # pylint: disable=protected-access
    lines.append(".SH EXIT STATUS")
    for status, meaning in EXIT_STATUSES:
        lines += [".TP", ".B " + text(str(status)), text(meaning)]
    lines.append(".SH FILES")
    for path, what in FILES:
        lines += [".TP", ".I " + text(path), text(what)]
    lines += [".SH SEE ALSO", ".BR gdb (1),", ".BR lldb (1)"]
    return "\n".join(lines) + "\n"


def write(path):
    data = page(main.arguments(prog="walk"), main.version()).encode("utf-8")
    if path.endswith(".gz"):
        data = gzip.compress(data, mtime=0)  # the same page makes the same bytes
    with open(path + ".tmp", "wb") as f:
        f.write(data)
    os.replace(path + ".tmp", path)


if __name__ == "__main__":
    write(sys.argv[1])
