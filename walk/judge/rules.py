"""The rules a learner's cell is read and judged by, as data: the patterns that read it, the marks it
may hold and the words of every verdict and refusal.

answers.py judges by them; the page carries them (data()) and its script judges a guess by the same,
so that the two cannot drift apart. A pattern is written for Python's re, in what the page's
translation (for_script) carries over to a browser's RegExp unchanged in meaning.
"""

from walk.model import expressions
from walk.model import records
from walk.model.records import UNSET

# -- marks ----------------------------------------------------------------------------

UNSET_MARKS = {"-", "\u2014", "\u2013", "--"}
UNKNOWN_MARKS = {"", "?"}
NULL_WORDS = {"null", "nullptr", "NULL"}
TRUTHS = ("false", "true")  # a bool's words, by its value
MINUS = "\u2212"  # the minus sign a typeset page prints
QUOTE = "`"  # what a course page puts round a name or a value
ESCAPES = {"n": "\n", "t": "\t", "0": "\0", "\\": "\\", "'": "'"}
# A run of digits longer than any value is written with (a double in full has
# 309 before its point) is refused before it is read as a number.
LONGEST_NUMBER = 400

# -- patterns, each matched whole --------------------------------------------------------

# Digits are ASCII ones; a name is a C++ one, whose letters may be any (int ünï).
NAME = expressions.NAME
PATTERNS = {
    "number": r"[+-]?(0[xX][0-9a-fA-F]+|[0-9]+(\.[0-9]*)?([eE][+-]?[0-9]+)?|\.[0-9]+([eE][+-]?[0-9]+)?)",
    "integer": r"[+-]?(0[xX][0-9a-fA-F]+|[0-9]+)",
    "hexadecimal": r"[+-]?0[xX][0-9a-fA-F]+",
    "char": r"'(\\.|[^\\])'",
    # a char as the page shows it, and the number it is: 'a' 97
    "char_shown": r"'(\\.|[^\\])'\s+([+-]?[0-9]+)",
    # a floating-point value no digits write, as the page and the table show it
    "float_word": r"[+-]?(?:inf|nan)",
    "text": r'"((?:\\.|[^"\\])*)"',
    # an array by its name, or a heap block by its number (#1), and a position in it
    "array_position": r"&?\s*(" + NAME + r"|#[0-9]+)\s*(?:\[\s*([+-]?[0-9]+)\s*\]|([+-])\s*([0-9]+))?",
    "column": "(" + NAME + r")((?:\[[0-9]+\])*)",
    "rows": records.ROWS.pattern,  # a place in an array of rows, after its name: [1][2]
    "decimals": r"[+-]?[0-9]*(?:\.([0-9]*))?(?:[eE]([+-]?[0-9]+))?",
    # searched, not matched whole
    "digits": r"[0-9]+",
    "separator": r"[,;]",
    "index": r"\[([0-9]+)\]",
    "braces": r"[{}]",
    "blanks": r"\s+",  # what str.split() splits at
}
PATTERNS.update(expressions.PATTERNS)

# -- words ----------------------------------------------------------------------------

# what a cell of each kind holds, and what one of another kind is instead
KINDS = {"int": "an integer", "char": "a char", "bool": "a bool", "float": "a floating-point number", "pointer": "a pointer",
         "array": "an array"}
# what a cell of the kind is written as, when it holds a word
EXPECTED = {"int": "a whole number", "float": "a number", "bool": "true, false or a number",
            "char": "a character such as 'a', or its code"}
MESSAGES = {
    "refused": "{name}, {where}: {why}",
    "where": "line {line}, column {column}",
    "too_long": "a number of {count} digits ({start}\u2026), longer than any value",
    "too_long_column": "{start}\u2026 holds {why}",
    "no_value": "{text} {problem}",
    "no_element_value": "holds {part}, which is not a number (an array's elements are numbers separated by commas)",
    "no_kind_of_value": "is not a number, a pointer's position (-2, tab+2), {unset} (not yet set) or ? (not asked)",
    "char_and_code": "{text} writes a character and a number that differ: {char} is {code}",
    "lone_backslash": "'\\' is a lone backslash: the backslash character is written '\\\\'",
    "no_element": "{name} has no element {index}",
    "left_out": "the walk's record does not keep {column}: {why}",
    "left_out_whole": "the walk's record does not keep {column} whole: {why}; check the elements it keeps, one a column",
    "left_out_why": "a large array's record keeps a few of its elements",
    "no_text": "{column} holds no text: write its elements separated by commas",
    "no_text_here": "{column} points at no text at this step: write where it points, as &x, tab+2 or null",
    "leaves_written": "{written} values written, but {column} holds {count}",
    "names_nothing": "{text} names nothing at this step: {why}",
    "no_pointer": "{text} is no pointer: write where it points, as &x, tab+2 or null",
    "not_expected": "{text} is not {expected} ({column} is {kind})",
    "a_kind": "a {kind}",
    "is_kind": "{name} is {kind}",
    "not_kind": "{what}, not {noun}",
    "because": "{what}: {detail}",
    "not_whole": "{text} is not a whole number",
    "not_truth": "{text} is not true or false",
    "not_elements": "{text} is not a whole number of elements",
    "elements": "{column} has {count} elements",
    "written_one": "{what}, and {written} is written",
    "written_many": "{what}, and {written} are written",
    "explained": "{what}: {hint}",
    "no_array": records.NO_ARRAY,
    "null": "null",
    "empty": "{{}}",
    "whole": "{{{leaves}}}",
}
# why an expression names nothing, as the page's alone says it: its memory holds no container's buffer,
# which the walk's records read (the rest are the expressions' own, expressions.REASONS)
PAGE_REASONS = {"no_buffer": "the page reads no container's buffer"}
# what predict mode says of a guess, and the worksheet of how to write one, in the page's words
PAGE = {
    "refused": "{where}: {why}",
    "ask": "Type what each empty box will hold (a pointer as -2 or tab+2, {unset} for not yet set, ? to skip), "
           "then Check or press Enter.",
    "right": "right: {written}",
    "wrong": "wrong: you said {written}, the debugger shows {shown}",
    "why": "why: {hint}",
    "score": "score: {right} of {filled} right",
    "worksheet": "Write what each variable holds after each step: {unset} for not yet set, a pointer as its position (-2) or as tab+2.",
}


def say(key, **words):
    """A message of MESSAGES filled in with its words."""
    return MESSAGES[key].format(**words)


def refused(name, where, why):
    return say("refused", name=name, where=where, why=why)


def kind_noun(kind):
    return KINDS.get(kind) or say("a_kind", kind=kind)


# -- the page's copy ---------------------------------------------------------------------

# Python's classes as a browser's RegExp (with its u flag) reads them: a word character is a letter,
# a number or _, a name's first one no decimal digit; blanks as str.isspace() has them
SCRIPT_FORMS = {
    r"[^\W\d]": r"[\p{L}\p{Nl}\p{No}_]",
    r"\w": r"[\p{L}\p{N}_]",
    r"\s": r"(?:[\x1c-\x1f\x85]|(?!\ufeff)\s)",
    ".": r"[^\n]",
}
# what reads otherwise in the two, or not at all in one: escapes, and groups other than (?:
OTHERWISE = set("dDWSbBAZ")


def for_script(pattern):
    """The pattern as a browser's RegExp reads it alike; ValueError for one it would read otherwise."""
    out, at, in_class = [], 0, False
    while at < len(pattern):
        form = next((f for f in SCRIPT_FORMS if not in_class and pattern.startswith(f, at)), None)
        piece = form or pattern[at:at + (2 if pattern[at] == "\\" else 1)]
        if piece[0] == "\\" and (piece[1:] in OTHERWISE or in_class and piece[1:] in ("w", "s")) \
                or not in_class and pattern.startswith("(?", at) and not pattern.startswith("(?:", at):
            raise ValueError("%r: %r reads otherwise in a browser" % (pattern, pattern[at:at + 3]))
        if piece == "[":
            in_class = True
        elif piece == "]":
            in_class = False
        out.append(SCRIPT_FORMS.get(form, piece))
        at += len(piece)
    return "".join(out)


def data():
    """The rules as the page carries them: its script judges a guess by these alone."""
    messages = dict(MESSAGES)
    for more in (expressions.REASONS, PAGE_REASONS):
        if set(more) & set(messages):
            raise ValueError("the rules name %s twice" % ", ".join(sorted(set(more) & set(messages))))
        messages.update(more)
    return {
        "marks": {"unset": UNSET, "unset_marks": sorted(UNSET_MARKS), "unknown_marks": sorted(UNKNOWN_MARKS),
                  "null_words": sorted(NULL_WORDS), "truths": list(TRUTHS), "minus": MINUS, "quote": QUOTE,
                  "escapes": ESCAPES, "longest_number": LONGEST_NUMBER, "gone": records.GONE},
        "patterns": {key: for_script(p) for key, p in PATTERNS.items()},
        "kinds": KINDS,
        "expected": EXPECTED,
        "messages": messages,
        "page": PAGE,
    }
