"""A learner's table after checking: each wrong cell marked beside the right value, a score (in all and by kind of
cell), a line a mistake and, under it, the misconception that explains it when one does."""

from walk.judge import checking
from walk.model.records import FORMAT
from walk.views import render
from walk.views.render import shorter, source_text


def wrong_cell(mark):
    return "!%s (%s)" % (mark.cell.text, mark.verdict.shown)


def report(table, marks, walk, name, color=False):
    by_place = {(m.step, m.cell.column): m for m in marks}
    header = ["step"] + table.columns
    rows = []
    for label, (_, row) in table.rows.items():
        cells = [label]
        for column in table.columns:
            mark = by_place.get((label, column))
            text = row[column].text or "?"
            if mark is not None and not mark.verdict.right:
                text = wrong_cell(mark)
                if color:
                    text = "\x1b[1;31m" + text + "\x1b[0m"
            cells.append(text)
        rows.append(cells)
    widths = [max(visible(r[k]) for r in [header] + rows) for k in range(len(header))]
    out = ["%s checked against %s, stepped by %s" % (shorter(name), shorter(walk["source"]), render.stepped_by(walk)),
           "(!written (shown): a wrong cell, and what the debugger shows)", ""]
    for cells in [header] + rows:
        out.append("  ".join(c + " " * (w - visible(c)) for c, w in zip(cells, widths)).rstrip())
    right, filled = checking.score(marks)
    out += ["", "score: %d of %d filled cells right" % (right, filled),
            "by kind: " + checking.by_kind_text(checking.score_by_kind(marks))]
    for mark in marks:
        if not mark.verdict.right:
            out.append("step %s, line %d (%s): %s: you wrote %s, the debugger shows %s"
                       % (mark.step, mark.line, source_text(mark.text), mark.cell.column, mark.cell.text, mark.verdict.shown))
            if mark.verdict.explained():
                out.append("  why: " + mark.verdict.explained())
    return "\n".join(out)


def visible(text):
    return len(text.replace("\x1b[1;31m", "").replace("\x1b[0m", ""))


def report_json(marks, walk, name):
    right, filled = checking.score(marks)
    return {
        "format": FORMAT,
        "answers": name,
        "program": walk["program"],
        "build": walk.get("build"),
        "debugger": walk["debugger"],
        "score": {"right": right, "filled": filled,
                  "by_kind": {kind: {"right": r, "filled": n} for kind, r, n in checking.score_by_kind(marks)}},
        "cells": [m.json() for m in marks],
        "wrong": [m.json() for m in marks if not m.verdict.right],
    }
