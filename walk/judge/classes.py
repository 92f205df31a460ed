"""A class's tables against one walk: each learner's score, and for each cell the class asked, how
many got it right and the wrong answers they gave most, each with the misconception that explains it.

What a table says of its learner is checking's; this only counts across learners. A table that
cannot be read or does not fit the program is its learner's refusal, and the others go on.
"""

import re

from walk.judge import answers
from walk.judge import checking
from walk.model.records import FORMAT, UNSET

# the wrong answers a cell lists, commonest first; the rest are counted
COMMONEST = 3


class Learner:
    """One file of answers: its marks, or why it was refused (one line)."""

    def __init__(self, name, marks=None, refused=None):
        self.name = name
        self.marks = marks
        self.refused = refused

    @property
    def score(self):
        return checking.score(self.marks or [])

    def json(self):
        right, asked = self.score
        return {"file": self.name, "refused": self.refused, "right": right, "asked": asked,
                "by_kind": {kind: {"right": r, "asked": n} for kind, r, n in checking.score_by_kind(self.marks or [])},
                "wrong": [m.json() for m in self.marks or [] if not m.verdict.right]}


def without_name(name, message):
    """A refusal's line without the file's name it begins with: its learner's line names the file already."""
    for prefix in (name + ", ", name + " ", name + ": "):
        if message.startswith(prefix):
            return message[len(prefix):]
    return message


def same_answer(text):
    """A wrong answer as the class view counts it: `3`, 3 and 3 alike; a list's blanks after its commas left out."""
    return re.sub(r"\s*([,;])\s*", r"\1", " ".join(answers.plain(text).split()))


class Cell:
    """One cell (a step's variable) across the class."""

    def __init__(self, mark):
        self.step, self.line, self.text, self.column = mark.step, mark.line, mark.text, mark.cell.column
        self.shown = {}  # the debugger's value, as each learner's form of it writes it -> how many
        self.right = 0
        self.wrong = {}  # same_answer -> [learners, the first's text, its explanation]

    def add(self, mark):
        verdict = mark.verdict
        self.shown[verdict.shown] = self.shown.get(verdict.shown, 0) + 1
        if verdict.right:
            self.right += 1
            return
        key = same_answer(mark.cell.text)
        if key not in self.wrong:
            self.wrong[key] = [0, key or UNSET, verdict.explained()]
        self.wrong[key][0] += 1

    @property
    def answered(self):
        return self.right + sum(n for n, _, _ in self.wrong.values())

    @property
    def percent(self):
        """The share right, rounded down: 100 only when every answer was right."""
        return self.right * 100 // self.answered

    def debugger_shows(self):
        return max(self.shown, key=self.shown.get)

    def commonest(self):
        """[(learners, answer, explanation)] of the wrong answers, commonest first, in the order first given."""
        return sorted(self.wrong.values(), key=lambda w: -w[0])

    def json(self, checked):
        return {"step": self.step, "line": self.line, "variable": self.column, "shown": self.debugger_shows(),
                "answered": self.answered, "not_answered": checked - self.answered, "right": self.right,
                "percent_right": self.percent,
                "wrong": [{"written": text, "learners": n, "hint": why} for n, text, why in self.commonest()]}


def step_order(step):
    return tuple(int(part) for part in step.split("."))


class Class:
    """Every learner's table against the walk, and each asked cell across them."""

    def __init__(self, walk, learners):
        """learners: [(name, Table or the TableError that refused it)] in the order they are shown."""
        checker = checking.Checker(walk)
        self.learners = []
        cells = {}
        for name, table in learners:
            try:
                if isinstance(table, answers.TableError):
                    raise table
                marks = checker.check(table, name)
            except answers.TableError as err:
                self.learners.append(Learner(name, refused=without_name(name, str(err))))
                continue
            self.learners.append(Learner(name, marks))
            for mark in marks:
                key = (mark.step, mark.cell.column)
                if key not in cells:
                    cells[key] = Cell(mark)
                cells[key].add(mark)
        columns = {}
        for step, column in cells:
            columns.setdefault(column, len(columns))
        # the table's order: by step, and the columns as the class first named them
        self.cells = sorted(cells.values(), key=lambda c: (step_order(c.step), columns[c.column]))

    @property
    def checked(self):
        return sum(1 for learner in self.learners if learner.refused is None)

    def worst_first(self):
        return sorted(self.cells, key=lambda c: (c.right / c.answered, -(c.answered - c.right)))

    def total(self):
        """(right, asked) over every table checked."""
        right = asked = 0
        for learner in self.learners:
            r, n = learner.score
            right, asked = right + r, asked + n
        return right, asked

    def json(self, walk):
        right, asked = self.total()
        return {"format": FORMAT, "source": walk.get("source"), "program": walk.get("program"), "debugger": walk.get("debugger"),
                "checked": self.checked, "refused": len(self.learners) - self.checked, "right": right, "asked": asked,
                "learners": [learner.json() for learner in self.learners],
                "cells": [cell.json(self.checked) for cell in self.worst_first()]}
