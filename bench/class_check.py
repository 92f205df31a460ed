#!/usr/bin/env python3
"""How long a class's check takes, in figures: no goal here is a test.

200 answer tables of the shipped program, each the whole walk with a few of the
mistakes learners make (a value from the step before, one element off, a slip),
in Markdown or in blanks, checked at once (--check FOLDER) against one
--check of one of them; in turns, the median of --runs each (goal: the class at
most twice the one).

Usage: bench/class_check.py [--program build/debug/main] [--runs 7] [--learners 200] [--python /usr/bin/python3]
"""

import argparse
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.realpath(__file__)))
WALK = os.path.join(ROOT, "walk", "walk.py")
EXPECTED = os.path.join(ROOT, "tests", "steps.expected")
GOAL = 2.0
UNSET = "\u2014"


def expected_rows():
    """[(step, {column: text})] of the project's own expected table."""
    rows = []
    with open(EXPECTED, encoding="utf-8") as f:
        lines = [line.split() for line in f if line.strip() and not line.startswith("#")]
    header = lines[0]
    for cells in lines[1:]:
        rows.append((cells[0], dict(zip(header[1:], cells[1:]))))
    return header[1:], rows


def mistaken(text, before, rng):
    """A wrong answer of the kinds learners give: the step before's value, one off, twice the value."""
    if text == UNSET:
        return rng.choice(["0", "6"])
    if "," in text:
        parts = text.split(",")
        parts[rng.randrange(len(parts))] = str(int(parts[0]) + 1)
        return ",".join(parts) if rng.random() < 0.5 or before is None else before
    if before not in (None, text) and rng.random() < 0.5:
        return before
    return str(int(text) + rng.choice([-1, 1, int(text) or 1]))


def learner(columns, rows, rng):
    """One learner's table: all but a few cells right, in one of two forms."""
    wrong = {(rng.randrange(len(rows)), rng.choice(columns)) for _ in range(rng.randrange(8))}
    table = []
    for k, (step, row) in enumerate(rows):
        cells = []
        for column in columns:
            text = row[column]
            if (k, column) in wrong:
                text = mistaken(text, rows[k - 1][1][column] if k else None, rng)
            cells.append(text)
        table.append([step] + cells)
    if rng.random() < 0.5:
        return "\n".join(" ".join(r) for r in [["step"] + columns] + table) + "\n"
    out = ["| " + " | ".join(["step"] + columns) + " |", "|" + "---|" * (len(columns) + 1)]
    return "\n".join(out + ["| " + " | ".join(r) + " |" for r in table]) + "\n"


def timed(command):
    start = time.perf_counter()
    done = subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True, timeout=600, check=False)
    if done.returncode not in (0, 1):
        raise SystemExit("%s failed (%d): %s" % (" ".join(command), done.returncode, done.stderr.strip()))
    return time.perf_counter() - start


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--program", default=os.path.join(ROOT, "build", "debug", "main"))
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--learners", type=int, default=200)
    parser.add_argument("--python", default="/usr/bin/python3")
    args = parser.parse_args()
    folder = tempfile.mkdtemp(prefix="class-check.")
    try:
        rng = random.Random(20240601)
        columns, rows = expected_rows()
        for n in range(args.learners):
            with open(os.path.join(folder, "learner%03d.md" % n), "w", encoding="utf-8") as f:
                f.write(learner(columns, rows, rng))
        walk = [args.python, WALK, "--program", args.program]
        one, whole = [], []
        timed(walk + ["--check", os.path.join(folder, "learner000.md")])  # the bytecode cache, once
        for _ in range(args.runs):
            one.append(timed(walk + ["--check", os.path.join(folder, "learner000.md")]))
            whole.append(timed(walk + ["--check", folder]))
        a, b = statistics.median(one), statistics.median(whole)
        print("one --check of one table: %.0f ms (median of %d, %.0f to %.0f)" % (a * 1000, args.runs, min(one) * 1000, max(one) * 1000))
        print("--check of %d tables (%d cells): %.0f ms (median of %d, %.0f to %.0f)"
              % (args.learners, args.learners * len(rows) * len(columns), b * 1000, args.runs, min(whole) * 1000, max(whole) * 1000))
        print("ratio: %.2f (goal: at most %.2f); %.2f ms a table past the walk" % (b / a, GOAL, (b - a) * 1000 / args.learners))
    finally:
        shutil.rmtree(folder)


if __name__ == "__main__":
    sys.exit(main())
