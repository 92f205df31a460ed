"""A class's answers at once: the files --check names (or the files of a folder), read before the walk,
checked against it together; a line a learner, then each cell the class was asked, worst first, with
the wrong answers most gave and why. --json gives the same as one document, --csv a learner a row.
"""

import csv
import io
import json
import os
import re
import stat

from walk.judge import answers
from walk.judge import classes
from walk.system import files
from walk.system import process
from walk.views import render
from walk.views.render import shorter

CSV_FIX = "name another file for --csv"
# what a spreadsheet would read as a formula at the start of a cell (a learner's file name)
FORMULA = ("=", "+", "-", "@", "\t", "\r")


def is_class(checks, csv_path):
    """Whether --check asks for a class's answers: given several times, a folder, or with --csv."""
    return len(checks) > 1 or csv_path is not None or os.path.isdir(checks[0])


def not_a_file(mode):
    """Why a folder's entry is no file of answers, or None for a regular file."""
    if stat.S_ISREG(mode):
        return None
    kind = "a folder" if stat.S_ISDIR(mode) else "a fifo" if stat.S_ISFIFO(mode) else "a socket" if stat.S_ISSOCK(mode) \
        else "a device"
    return "is %s, not a file of answers: the class check reads the files of the folder it is given" % kind


def by_name(name):
    """A folder's files in the order a person reads their names: learner2 before learner10."""
    return [int(part) if part.isdigit() else part for part in re.split(r"(\d+)", name)]


def gather(checks, read):
    """[(name, Table or TableError)] of every file --check names, a folder's files in the order of their names.

    read(path) is --check's own reading of one file: a Table, or TableError."""
    named = []  # (name shown, path, whether a folder's entry), or (name, the TableError of a folder)
    alone = len(checks) == 1
    for given in checks:
        if not os.path.isdir(given):
            named.append((given, given, False))
            continue
        try:
            entries = sorted(os.listdir(given), key=by_name)
        except OSError as err:
            named.append((given, answers.TableError("cannot read the folder %s: %s" % (given, err.strerror)), False))
            continue
        if not entries:
            named.append((given, answers.TableError("the folder %s holds no file of answers" % given), False))
        named += [(entry if alone else os.path.join(given, entry), os.path.join(given, entry), True) for entry in entries]
    out = []
    for name, path, entry in named:
        if isinstance(path, answers.TableError):
            out.append((name, path))
            continue
        try:
            # a fifo or a device a folder holds is never opened: it could hold up the whole class
            why = not_a_file(os.stat(path).st_mode) if entry else None
        except OSError as err:
            why = "cannot be read: %s" % err.strerror
        try:
            if why is not None:
                raise answers.TableError("%s %s" % (path, why))
            out.append((name, read(path)))
        except answers.TableError as err:
            out.append((name, answers.TableError(classes.without_name(path, str(err)))))
    return out


def learner_lines(group):
    width = max((len(learner.name) for learner in group.learners), default=0)
    out = []
    for learner in group.learners:
        if learner.refused is not None:
            shown = "refused: " + learner.refused
        else:
            right, asked = learner.score
            shown = "%d of %d right" % (right, asked)
        out.append("  %s  %s" % (learner.name.ljust(width), shown))
    return out


def report(group, walk):
    refused = len(group.learners) - group.checked
    right, asked = group.total()
    out = ["%d file%s of answers checked against %s, stepped by %s"
           % (len(group.learners), "" if len(group.learners) == 1 else "s", shorter(walk["source"]), render.stepped_by(walk)), ""]
    out += learner_lines(group)
    out += ["", "%d checked, %d refused; cells right in all: %d of %d%s"
            % (group.checked, refused, right, asked, " (%d%%)" % (right * 100 // asked) if asked else "")]
    worst = [cell for cell in group.worst_first() if cell.right < cell.answered]
    if worst:
        out += ["", "the cells some got wrong, worst first: the share right of those who answered, what the debugger "
                "shows, then the wrong answers most gave"]
    for cell in worst:
        missing = group.checked - cell.answered
        out.append("step %s, %s: %d%% right (%d of %d%s), the debugger shows %s"
                   % (cell.step, cell.column, cell.percent, cell.right, cell.answered,
                      "; %d did not answer" % missing if missing else "", cell.debugger_shows()))
        wrong = cell.commonest()
        for n, text, why in wrong[:classes.COMMONEST]:
            out.append("  %s from %d%s" % (text, n, ": " + why if why else ""))
        if len(wrong) > classes.COMMONEST:
            rest = wrong[classes.COMMONEST:]
            out.append("  and %d other wrong answer%s from %d" % (len(rest), "" if len(rest) == 1 else "s",
                                                                 sum(n for n, _, _ in rest)))
    right_cells = [cell for cell in group.cells if cell.right == cell.answered]
    if right_cells:
        out += ["", "the cells all who answered got right (100%):"]
        steps = {}
        for cell in right_cells:
            steps.setdefault(cell.step, []).append(cell.column)
        out += ["  step %s: %s" % (step, ", ".join(columns)) for step, columns in steps.items()]
    return "\n".join(out)


def report_json(group, walk):
    return json.dumps(group.json(walk), indent=1)


def safe(text):
    """A text a spreadsheet shows as it is, never runs: one that would start a formula gets a ' before it."""
    return "'" + text if text.startswith(FORMULA) else text


def gradebook(group):
    """The CSV: a row a learner, a column a cell (right, wrong or not answered), then the total right and why a
    file was refused; UTF-8 with a byte-order mark and CRLF, as spreadsheets and gradebook imports read it."""
    cells = group.cells
    out = io.StringIO()
    writer = csv.writer(out, lineterminator="\r\n")
    writer.writerow(["learner"] + ["step %s %s" % (c.step, c.column) for c in cells] + ["total", "refused"])
    for learner in group.learners:
        marks = {(m.step, m.cell.column): m.verdict.right for m in learner.marks or []}
        row = [safe(learner.name)]
        for c in cells:
            got = marks.get((c.step, c.column))
            row.append("not answered" if got is None else "right" if got else "wrong")
        right, _ = learner.score
        row += ["" if learner.refused is not None else right, safe(learner.refused or "")]
        writer.writerow(row)
    return "\ufeff" + out.getvalue()


def checked(group, walk, as_json, csv_path, write_out, say):
    """Shows the class's check; the status: 2 when a file was refused, else 1 when a cell was wrong, else 0."""
    write_out(report_json(group, walk) if as_json else report(group, walk))
    if csv_path is not None:
        try:
            files.replace(csv_path, gradebook(group), CSV_FIX)
        except files.Refused as err:
            say(err)
            return process.CANNOT_WALK
    right, asked = group.total()
    if group.checked < len(group.learners):
        return process.USAGE
    return 0 if right == asked else process.ANSWERS_WRONG
