"""The judging rules as data: the page's script holds no pattern or wording of its own, only what
walk/judge/rules.py gives it, and the patterns carry over to a browser's RegExp or are refused.

Whether the page judges by that data is the browser's to show (test_page.py, Judging and
JudgingObjects, with the rules' words changed); this reads the script's source."""

import codecs
import re
import sys
import unittest

import support  # noqa: F401  # puts the project on the path

from walk.judge import hints
from walk.judge import rules
from walk.views import page

# the script's sections that judge a guess, by the start of their heading
JUDGING = ("the rules that judge", "expressions over the program's names")
# after these a / starts a regular expression, not a division
BEFORE_REGEX = set("(,=:[!&|?{};") | {"return", "typeof"}


def literals(source):
    """[(kind, text, line)] of the script's string, template and regular expression literals, comments left out."""
    out, at, last, line = [], 0, "", 1
    while at < len(source):
        char = source[at]
        if source.startswith("//", at):
            at = source.find("\n", at)
            at = len(source) if at < 0 else at
            continue
        if source.startswith("/*", at):
            end = source.index("*/", at) + 2
            line += source.count("\n", at, end)
            at = end
            continue
        if char in "\"'`" or char == "/" and last in BEFORE_REGEX:
            end, in_class = at + 1, False
            while source[end] != char or in_class:
                if char == "/":
                    in_class = source[end] == "[" or in_class and source[end] != "]"
                end += 2 if source[end] == "\\" else 1
            out.append(("regex" if char == "/" else "string", source[at + 1:end], line))
            line += source.count("\n", at, end)
            at = end + 1
            last = "literal"
            continue
        if char == "\n":
            line += 1
        if not char.isspace():
            word = re.match(r"[\w$]+", source[at:])
            last = word.group() if word else char
            at += len(word.group()) if word else 1
            continue
        at += 1
    return out


def sections(source):
    """{heading: its text} of the script's `// -- heading ---` sections."""
    parts = re.split(r"^\s*// -- (.*?) -+\s*$", source, flags=re.M)
    return {title: text for title, text in zip(parts[1::2], parts[2::2])}


def judging(source):
    found = {title: text for title, text in sections(source).items() if title.startswith(JUDGING)}
    assert len(found) == len(JUDGING), "the page's script has lost the headings of its judging sections: %s" % sorted(found)
    return "\n".join(found.values())


def decoded(text):
    return codecs.decode(text.encode("latin-1", "backslashreplace"), "unicode_escape")


def phrases(template):
    """The runs of a template's fixed words (two or more), between what fills it in."""
    return [p.strip() for p in re.split(r"\{\w*\}", template.replace("{{", "{").replace("}}", "}"))
            if len(re.findall(r"[^\W\d]+", p)) >= 2]


def wording():
    """Every text the rules give the page, and the misconceptions' lines."""
    texts = list(rules.data()["messages"].values()) + list(rules.PAGE.values()) + list(rules.KINDS.values())
    return texts + list(rules.EXPECTED.values()) + list(hints.TEXTS.values())


class TheScriptHoldsNoRuleOfItsOwn(unittest.TestCase):
    """What judges a guess in the page's script is control flow: its patterns and its words come from the page's data."""

    def setUp(self):
        self.source = page.script()  # its parts joined, as the page holds it

    def test_the_judging_sections_hold_no_regular_expression_and_no_phrase(self):
        found = literals(judging(self.source))
        self.assertEqual([(text, line) for kind, text, line in found if kind == "regex"], [])
        self.assertEqual([text for kind, text, _ in found if kind == "string" and re.search(r"[^\W\d]{2,}\s+[^\W\d]", decoded(text))], [])
        # a pattern is compiled from the data alone
        for built in re.findall(r"new RegExp\(([^;]*)\)", judging(self.source)):
            self.assertIn("RULES.patterns", built)

    def test_no_text_of_the_rules_is_written_into_the_script(self):
        strings = [decoded(text) for kind, text, _ in literals(self.source) if kind == "string"]
        copied = sorted({p for template in wording() for p in phrases(template) if any(p in s for s in strings)})
        self.assertEqual(copied, [])

    def test_the_reader_of_the_source_finds_what_it_looks_for(self):
        # (source, the literals it holds): so that a scan that finds nothing has looked
        cases = [
            ('const a = /[/]x/u, b = c / d / e;', [("regex", "[/]x", 1)]),
            ('x("is \\" not", \'it\'); // "no"\n/* "nor" */ return /^a$/.test(y)',
             [("string", 'is \\" not', 1), ("string", "it", 1), ("regex", "^a$", 2)]),
            ("f(`a b`)", [("string", "a b", 1)]),
        ]
        for source, want in cases:
            with self.subTest(source):
                self.assertEqual(literals(source), want)
        self.assertEqual(phrases("{name}, {where}: {why}"), [])
        self.assertEqual(phrases("{text} is no pointer: write where it points"), ["is no pointer: write where it points"])


class PatternsForTheBrowser(unittest.TestCase):
    """for_script carries a pattern over to a browser's RegExp, or refuses what would read otherwise there."""

    # (Python's pattern, the browser's)
    CARRIED = [
        (r"[+-]?[0-9]+", r"[+-]?[0-9]+"),
        (r"[^\W\d]\w*", r"[\p{L}\p{Nl}\p{No}_][\p{L}\p{N}_]*"),
        (r"'(\\.|[^\\])'", r"'(\\[^\n]|[^\\])'"),
        (r"\[\s*\]", r"\[(?:[\x1c-\x1f\x85]|(?!\ufeff)\s)*\]"),
        (r"[-+*&\[\]().]", r"[-+*&\[\]().]"),
    ]
    REFUSED = [r"\d+", r"[^\W]", r"x\b", r"(?P<name>x)", r"(?=x)", r"(?i)x", r"[\w.]", r"[ \s]", r"\Ax"]

    def test_each_pattern_carried_over_or_refused(self):
        for python, browser in self.CARRIED:
            with self.subTest(python):
                self.assertEqual(rules.for_script(python), browser)
        for python in self.REFUSED:
            with self.subTest(python):
                with self.assertRaises(ValueError):
                    rules.for_script(python)


if __name__ == "__main__":
    sys.exit(unittest.main(verbosity=2))
