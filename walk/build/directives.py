"""Finds a line directive in a learner's file: `#line 100`, `#line 1 "other"`, or the `# 1 "other"`
that g++ and clang take as well. It makes the debug information name other lines, or another
file, than the file's own, and the walk would show them."""

import bisect
import re

from walk.system.process import Failure

BOM = b"\xef\xbb\xbf"
# Both compilers end a line at a lone carriage return too.
NEWLINE = re.compile(rb"\r\n|\n|\r")
# A backslash, blanks the compilers forgive, a newline: the two lines are one.
SPLICE = re.compile(rb"\\[ \t\v\f]*(?:\r\n|\n|\r)")
# What every line directive holds: a file without it is not read token by token.
MAYBE = re.compile(rb"(?:#|%:)[ \t\v\f]*(?:/\*|line|[0-9])")
TOKEN = re.compile(rb"""
    (?P<newline>\r\n|\n|\r)
  | [ \t\v\f]+
  | //[^\r\n]*
  | (?P<block>/\*.*?(?:\*/|\Z))
  | (?P<raw>(?:u8|u|U|L)?R"(?P<delim>[^ ()\\\t\v\f\r\n"]{0,16})\()
  | (?P<ident>[A-Za-z_$\x80-\xff][A-Za-z0-9_$\x80-\xff]*)
  | (?P<number>\.?[0-9](?:[eEpP][+-]|'[A-Za-z0-9_]|[A-Za-z0-9_.])*)
  | "(?:[^"\\\r\n]|\\[^\r\n])*"?
  | '(?:[^'\\\r\n]|\\[^\r\n])*'?
  | (?P<hash>\#|%:)
  | .
""", re.X | re.S)


class Spliced:
    """The text with its line splices taken out, and the way back to the bytes as written."""

    def __init__(self, data):
        self.data = data
        self.at = []  # where each splice was, in the text without them
        self.removed = []  # the bytes taken out up to and with each
        parts, last, gone = [], 0, 0
        for found in SPLICE.finditer(data):
            parts.append(data[last:found.start()])
            self.at.append(found.start() - gone)
            gone += found.end() - found.start()
            self.removed.append(gone)
            last = found.end()
        parts.append(data[last:])
        self.text = b"".join(parts)
        self.ends = [a + r for a, r in zip(self.at, self.removed)]  # where each ended, as written

    def written(self, at, after_splice=True):
        """Where a place of the text lies in the bytes as written: after a splice that stands
        there, or before it (where a raw string's own bytes begin: a raw string undoes splices)."""
        k = (bisect.bisect_right if after_splice else bisect.bisect_left)(self.at, at)
        return at + (self.removed[k - 1] if k else 0)

    def back(self, written):
        """Where a place of the bytes as written lies in the text."""
        k = bisect.bisect_right(self.ends, written)
        return written - (self.removed[k - 1] if k else 0)


def line_directive(data):
    """The line (as the compilers count them) of the first line directive in the source, None if it has none."""
    start = len(BOM) if data.startswith(BOM) else 0
    spliced = Spliced(data[start:])
    text = spliced.text
    if not MAYBE.search(text):
        return None
    at, begins = 0, True  # whether only blanks and comments stand before `at` on its line
    while at < len(text):
        token = TOKEN.match(text, at)
        kind = token.lastgroup
        if kind == "newline":
            begins = True
        elif kind == "block":
            begins = begins or NEWLINE.search(token.group()) is not None
        elif kind == "hash" and begins:
            if names_a_line(text, token.end()):
                return len(NEWLINE.findall(data, 0, start + spliced.written(token.start()))) + 1
            begins = False
        elif kind == "raw":
            end = data.find(b")" + token.group("delim") + b'"', start + spliced.written(token.end(), after_splice=False))
            if end < 0:
                return None  # a raw string without end: the compiler refuses the file
            at = spliced.back(end - start + len(token.group("delim")) + 2)
            begins = False
            continue
        elif kind is not None or not token.group().isspace():
            begins = False
        at = token.end()
    return None


def names_a_line(text, at):
    """Whether the directive whose # ends at `at` is #line or the `# 12` form."""
    while at < len(text):
        token = TOKEN.match(text, at)
        if token.lastgroup in ("ident", "number"):
            return token.lastgroup == "number" or token.group() == b"line"
        if token.lastgroup == "newline" or not (token.lastgroup == "block" or token.group().isspace()):
            return False
        at = token.end()
    return False


def refuse_line_directives(data, source):
    """One line naming the fix, for a source with a line directive."""
    line = line_directive(data)
    if line is not None:
        raise Failure("%s:%d: a #line directive makes the debugger show other lines than the file's own: remove it "
                      "to walk the file" % (source, line))
