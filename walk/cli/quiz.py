"""The walk as a quiz: before each step, the learner says what every variable will hold after it.

The walk is recorded first, by the same debugger run as any other; the quiz
then goes through its steps, judging each answer by the rules of --check.
"""

import re

from walk.judge import answers
from walk.judge import checking
from walk.judge import hints
from walk.model import records

UNSET = answers.UNSET


def parse_steps(text):
    """The set of step numbers in "4-8", "3", "2,5-6" or "4-"; ValueError when it is none of those."""
    wanted = []
    for part in text.split(","):
        found = re.fullmatch(r"\s*(\d+)\s*(?:-\s*(\d*)\s*)?", part)
        if found is None:
            raise ValueError("%r is not a step or a range of steps such as 4-8" % part.strip())
        low = int(found.group(1))
        high = low if found.group(2) is None and "-" not in part else int(found.group(2)) if found.group(2) else None
        if high is not None and high < low:
            raise ValueError("%s ends before it begins" % part.strip())
        wanted.append((low, high))
    return lambda step: any(low <= step and (high is None or step <= high) for low, high in wanted)


def shown(var):
    """A value as the quiz writes it: the way a learner would type it."""
    if var is None or var["value"] is None:
        return UNSET
    return answers.written(var["kind"], var["value"], var, "0")


def asked(record):
    """The variables a step is asked about: those of its frames, innermost frame first; not a large array,
    whose record keeps too few of its elements to judge it by."""
    seen, out = set(), []
    for frame in reversed(record["frames"]):
        for var in frame["values"]:
            if var["name"] not in seen:
                seen.add(var["name"])
                if not records.is_kept(var):
                    out.append(var["name"])
    return out


class Quiz:
    def __init__(self, walk, ask, say, steps=None):
        self.walk = walk
        self.ask = ask  # prompt -> the learner's line; raises EOFError on Ctrl-D
        self.say = say
        self.steps = steps or (lambda step: True)
        self.tally = {}  # variable -> [right, asked]
        self.kinds = {}  # kind of cell -> [right, asked]
        self.facts = hints.Walk(walk)
        self.answers = []  # a checking.Mark each answer given, in the order given

    def run(self):
        before = {}
        for at, record in enumerate(self.walk["steps"]):
            now = answers.values(record)
            if record.get("sub") is None and self.steps(record["step"]):
                self.question(at, record, before, now)
            before = now

    def question(self, at, record, before, after):
        self.say("")
        self.say("step %s runs line %d: %s" % (answers.label(record), record["line"], record["text"].split("//", 1)[0].strip()))
        names = asked(record)
        self.say("now: " + "; ".join("%s = %s" % (n, shown(before.get(n))) for n in names))
        marks = []
        try:
            for name in names:
                var = after[name]
                guess = self.guess(name, var, before.get(name), record)
                if guess is not None:
                    cell = answers.Cell(guess, 0, name)
                    # the step's record: a pointer may be written as what it points at (&pt, p+1)
                    verdict = hints.explain(answers.judge(cell, var, [], record=record), self.facts.facts(at, name), cell.value_text)
                    marks.append((name, guess, verdict, checking.category(var)))
                    self.answers.append(checking.Mark(answers.label(record), record["line"], record["text"], cell, verdict,
                                                      checking.category(var)))
        finally:  # a quiz ended midway still scores what was answered
            self.show(marks)

    def show(self, marks):
        for name, guess, verdict, kind in marks:
            for tally in (self.tally.setdefault(name, [0, 0]), self.kinds.setdefault(kind, [0, 0])):
                tally[0] += verdict.right
                tally[1] += 1
            if verdict.right:
                self.say("  %s = %s   right" % (name, verdict.shown))
            else:
                self.say("  %s = %s   wrong: you said %s" % (name, verdict.shown, guess))
                if verdict.explained():
                    self.say("    why: " + verdict.explained())

    def guess(self, name, var, was, record):
        """The learner's answer for one variable as a table's cell would hold it; None when skipped."""
        while True:
            line = self.ask("  %s after it (Enter: stays %s; ?: skip) = " % (name, shown(was))).strip()
            if line == "?":
                return None
            text = line or shown(was)
            try:
                answers.judge(answers.Cell(text, 0, name), var, [], record=record)
            except answers.TableError as err:
                self.say("  " + str(err).split(": ", 1)[-1])
                continue
            return text

    def summary(self):
        lines = ["", "score by variable:"]
        total = [0, 0]
        for name, (right, count) in self.tally.items():
            lines.append("  %s: %d of %d right" % (name, right, count))
            total[0] += right
            total[1] += count
        if not self.tally:
            lines.append("  nothing answered")
        else:
            kinds = [(k, *self.kinds[k]) for k in checking.CATEGORIES if k in self.kinds]
            lines.append("by kind: " + checking.by_kind_text(kinds))
        lines.append("score: %d of %d answers right" % tuple(total))
        return lines, total

    def json(self):
        """The answers given, as --check --json gives a table's cells: for a teacher to collect."""
        right, asked = checking.score(self.answers)
        return {"format": records.FORMAT, "quiz": self.walk.get("source"), "program": self.walk.get("program"), "debugger": self.walk.get("debugger"),
                "score": {"right": right, "filled": asked,
                          "by_kind": {k: {"right": r, "filled": n} for k, r, n in checking.score_by_kind(self.answers)}},
                "cells": [m.json() for m in self.answers],
                "wrong": [m.json() for m in self.answers if not m.verdict.right]}
