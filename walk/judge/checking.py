"""A whole table checked against a walk: each filled cell judged (answers), a wrong one given the
misconception that explains it (hints), and the score by kind of cell.

It stands above both: the hints judge a candidate value by the same rules as a learner's cell, so
answers.py knows nothing of them. A Checker indexes the walk once, for one table or a class's.
"""

import re

from walk.judge import hints
from walk.judge.answers import COLUMN, TableError, Verdict, judge, label, resolve
from walk.judge.rules import ESCAPES, refused, say
from walk.model import expressions
from walk.model import records
from walk.model.records import UNSET

# what a teacher reads a learner's score by
CATEGORIES = ("pointer", "arithmetic", "array", "other", "output")

# The column of what the program wrote at the step, unless the program has a variable of that name.
OUTPUT = "output"


def written_output(text):
    """What a cell of the output column says was written: \\n between lines, in quotes when its blanks count."""
    text = text.strip()
    if len(text) >= 2 and text[0] == text[-1] and text[0] in "`\"":
        text = text[1:-1]
    return re.sub(r"\\(.)", lambda m: ESCAPES.get(m.group(1), "\\" + m.group(1)), text)


def output_shown(output):
    """A step's output as the output column writes it: its lines joined by \\n, without its last newline."""
    return output.removesuffix("\n").replace("\\", "\\\\").replace("\n", "\\n") if output else UNSET


def judge_output(cell, record):
    """The cell against what the step wrote (blanks at a line's end are not counted); — for nothing."""
    output = (record.get("console") or {}).get("output") or ""
    shown = output_shown(output)
    if cell.unset and not cell.quoted:  # `-` is the text -, not nothing
        return Verdict(not output, shown)

    def lines(text):
        return [line.rstrip() for line in text.removesuffix("\n").split("\n")]

    right = bool(output) and lines(written_output(cell.text)) == lines(output)
    return Verdict(right, shown, None if right or output else "the step wrote nothing")


# The kinds of value the misconceptions know (walk/judge/hints.py); a struct's or a heap block's cell gets none.
OLD_KINDS = ("int", "char", "bool", "float", "array", "pointer", "other")


def category(var):
    """The kind of cell a variable's column is, for the score: pointer, arithmetic, array or other."""
    kind = var["kind"]
    return kind if kind in ("pointer", "array", "other") else "arithmetic"


class Mark:
    """One checked cell."""

    def __init__(self, step, line, text, cell, verdict, kind="arithmetic"):
        self.step = step  # the step's label
        self.line = line  # the source line the step ran
        self.text = text  # that line's source
        self.cell = cell
        self.verdict = verdict
        self.kind = kind  # the cell's category

    def json(self):
        return {"step": self.step, "line": self.line, "variable": self.cell.column, "written": self.cell.text,
                "shown": self.verdict.shown, "right": self.verdict.right, "kind": self.kind,
                "hint": self.verdict.explained()}


class Checker:
    """One walk, indexed once, against any number of tables."""

    def __init__(self, walk):
        self.facts = hints.Walk(walk)
        self.by_label = {label(r): r for r in walk["steps"]}
        self.at = {label(r): k for k, r in enumerate(walk["steps"])}
        self.known = {}
        for record in walk["steps"]:
            for holder in records.holders(record):
                for value in holder["values"]:
                    self.known.setdefault(value["name"], value)
            for static, (_, value) in records.statics(record).items():
                self.known.setdefault(static, value)
        self.last = max((r["step"] for r in walk["steps"] if r.get("sub") is None), default=0)
        # (step, column, text) -> (verdict, kind): a class writes the same answers over and over,
        # and a cell's verdict depends on nothing else; a text that refuses its table is judged each time
        self.verdicts = {}

    def fits(self, table, name):
        """TableError unless every column and row of the table is the program's."""
        outputs = OUTPUT in table.columns and OUTPUT not in self.known
        unknown = [c for c in table.columns if not set(expressions.names(c)) <= set(self.known) and not (outputs and c == OUTPUT)]
        if unknown:
            names = ", ".join(sorted(self.known)) or "none"
            if len(unknown) == len(table.columns):
                raise TableError("%s names none of the program's variables (%s): is it for another program?" % (name, names))
            raise TableError("%s names %s, which the program does not have (its variables: %s)"
                             % (name, ", ".join(unknown), names))
        past = [lbl for lbl in table.rows if lbl not in self.by_label]
        if past:
            number, _ = table.rows[past[0]]
            beyond = [lbl for lbl in past if int(lbl.split(".")[0]) > self.last]
            if beyond:
                raise TableError("%s, line %d: step %s, but the walk has %d steps: is the table for another program, "
                                 "or for this one before a change?" % (name, table.rows[beyond[0]][0], beyond[0], self.last))
            raise TableError("%s, line %d: the walk has no step %s (steps inside a routine need --into)" % (name, number, past[0]))
        return outputs

    def check(self, table, name="the table"):
        """Every filled cell against the walk, in the table's order; TableError when the table does not fit the program.

        A wrong cell's verdict carries the misconception that explains it, when one does."""
        outputs = self.fits(table, name)
        marks = []
        for lbl, (_, row) in table.rows.items():
            record = self.by_label[lbl]
            for column in table.columns:
                cell = row[column]
                if not cell.asked and not (outputs and column == OUTPUT and cell.quoted):
                    continue
                key = (lbl, column, cell.text)
                if key not in self.verdicts:
                    self.verdicts[key] = self.judged(cell, lbl, record, outputs and column == OUTPUT, name)
                verdict, kind = self.verdicts[key]
                marks.append(Mark(lbl, record["line"], record["text"], cell, verdict, kind))
        return marks

    def judged(self, cell, lbl, record, output, name):
        """(verdict, category) of one cell at its step."""
        if output:
            return judge_output(cell, record), "output"
        column = cell.column
        try:
            found = resolve(column, record)
        except expressions.Unknown as why:
            if why.reason == "no_member":  # a misspelling, at every step
                raise TableError(refused(name, cell.where(), say("names_nothing", text=column, why=why))) from None
            # nothing there at this step: a null pointer, an empty vector
            return Verdict(cell.unset, UNSET, why=None if cell.unset else say("names_nothing", text=column, why=why)), \
                category(self.known[expressions.names(column)[0]])
        if found is None:  # not in scope at this step
            return Verdict(cell.unset, UNSET), category(self.known[expressions.names(column)[0]])
        hinted = COLUMN.fullmatch(column) and found[0]["kind"] in OLD_KINDS and not found[0].get("fields")
        verdict = hints.explain(judge(cell, *found, name=name, record=record),
                                self.facts.facts(self.at[lbl], column) if hinted else None, cell.value_text)
        return verdict, category(found[0])


def check(table, walk, name="the table"):
    """Every filled cell of one table against the walk (Checker.check)."""
    return Checker(walk).check(table, name)


def score(marks):
    right = sum(1 for m in marks if m.verdict.right)
    return right, len(marks)


def score_by_kind(marks):
    """[(category, right, filled)] of the categories the cells fall in, pointer cells first."""
    out = []
    for kind in CATEGORIES:
        cells = [m for m in marks if m.kind == kind]
        if cells:
            out.append((kind, sum(1 for m in cells if m.verdict.right), len(cells)))
    return out


def by_kind_text(counts):
    return ", ".join("%s %d of %d" % kind for kind in counts)

