"""The walk as a worksheet: a Markdown answer table of the steps and columns a teacher chose, the cells
asked left blank and the rest given in italics (which --check reads as not asked), and its key, the
same table with the blanks filled as the debugger shows them.

A filled worksheet is an answer table like any other: --check reads it as it comes back and scores
the cells that were blank, and nothing else. The key is checked against the walk before either is
written, so that every blank has a value that reads back right.
"""

import os

from walk.judge import answers
from walk.judge import checking
from walk.model import expressions
from walk.model import records
from walk.model.records import UNSET
from walk.system import files
from walk.system import process

FIX = "name another file for --worksheet"


class SheetError(Exception):
    """A worksheet that cannot be made of this walk: one line naming the fix."""


def key_path(path):
    """ws.md -> ws-key.md: the key beside the worksheet."""
    root, ext = os.path.splitext(path)
    return root + "-key" + ext


def main_steps(walk):
    return [r for r in walk["steps"] if r.get("sub") is None]


def variables(walk):
    """main's variables in the order the walk first shows them: the columns a worksheet has unless told others."""
    out = []
    for record in main_steps(walk):
        for value in records.main_values(record):
            if value["name"] not in out:
                out.append(value["name"])
    return out


def parse_columns(text):
    """The columns of "b,c,wsk" (a name, an element such as tab[1], an expression such as pt.x); ValueError
    when one is none of those."""
    columns = [c.strip() for c in text.split(",")]
    for column in columns:
        if not column:
            raise ValueError("%r leaves a column empty: name the columns the learner fills, such as b,c,wsk" % text)
        if not answers.COLUMN.fullmatch(column) and not expressions.is_expression(column):
            raise ValueError("%r is not a variable's name, an element such as tab[0] or an expression over names "
                             "such as pt.x" % column)
    return list(dict.fromkeys(columns))


def spellings(var, path, record):
    """The ways of writing a value a table reads, plainest first: as the walk's table writes it where it can."""
    value = answers.element(var["value"], path) if path and var["value"] is not None else var["value"]
    kind = (var.get("element") or "int") if path else var["kind"]
    if value is None:
        yield UNSET
        return
    if isinstance(value, list) and not path and kind == "array" and var.get("element") not in ("struct",):
        yield ", ".join(answers.written(var.get("element") or "int", v, None, "0") for v in records.flatten(value))
    if kind in records.COMPOSITE:
        text = records.text_of(var) if not path else None
        if text is not None:
            yield text
        yield records.value_text(var)
    elif kind == "pointer":
        # its position when main has one array, as the table shows it; else tab[2], #1[0] or &pt.x
        arrays = [("main", v["name"]) for v in records.main_values(record) if v["kind"] == "array"]
        for style in ("table", "page"):  # as the table writes it, #1[1], else as the page does, #1+1
            text = records.pointer_text(value, style, arrays)
            yield text
            yield text.removesuffix(records.GONE)
        yield answers.written(kind, value, var, "0")
        if value.get("address"):
            yield value["address"]
    else:
        yield answers.written(kind, value, var, "0")


def cell_text(column, record):
    """The column's value at the step, written so that the judge reads it back right; None when no way does."""
    try:
        found = answers.resolve(column, record)
    except expressions.Unknown:
        found = None  # nothing there at this step
    if found is None:  # out of scope at this step
        return UNSET
    var, path = found
    for text in spellings(var, path, record):
        if "|" in text or "\n" in text or answers.GIVEN.fullmatch(text):
            continue  # would not stay one cell of the table, or would read as given
        try:
            if answers.judge(answers.Cell(text, 0, column), var, path, record=record).right:
                return text
        except answers.TableError:
            continue
    return None


def shown_text(column, record):
    """A given cell's value: only shown, never judged."""
    text = cell_text(column, record)
    if text is None:
        try:
            found = answers.resolve(column, record)
        except expressions.Unknown:
            found = None
        text = records.value_text(found[0]) if found else UNSET
    return text.replace("|", "\u00a6").replace("\n", " ")


class Worksheet:
    """The sheet's and the key's texts, and the cells the learner fills."""

    def __init__(self, walk, steps=None, columns=None):
        chosen = [r for r in main_steps(walk) if steps is None or steps(r["step"])]
        if not chosen:
            raise SheetError("--steps names none of the walk's %d steps: choose some of 1-%d"
                             % (len(main_steps(walk)), len(main_steps(walk))))
        every = main_steps(walk)
        first, last = every.index(chosen[0]), every.index(chosen[-1])
        rows = every[max(first - 1, 0):last + 1]  # the step before the first asked: where the learner starts from
        asked_columns = columns or variables(walk)
        if not asked_columns:
            raise SheetError("main has no variable to ask of: name the cells to fill with --columns (a global, #1)")
        known = set()
        for record in walk["steps"]:
            known |= set(answers.values(record))
        for column in asked_columns:
            unknown = sorted(set(expressions.names(column)) - known)
            if unknown:
                raise SheetError("--columns names %s, which the program does not have (its variables: %s)"
                                 % (", ".join(unknown), ", ".join(variables(walk)) or "none"))
        self.columns = variables(walk) + [c for c in asked_columns if c not in variables(walk)]
        self.asked = []  # (step label, column)
        sheet, key = [], []
        for record in rows:
            lbl = answers.label(record)
            sheet_row, key_row = [lbl], [lbl]
            for column in self.columns:
                if record in chosen and column in asked_columns:
                    text = cell_text(column, record)
                    if text is None:
                        raise SheetError("step %s, %s: its value cannot be written in a cell --check reads back; "
                                         "leave %s out of --columns" % (lbl, column, column))
                    self.asked.append((lbl, column))
                    sheet_row.append("")
                    key_row.append(text)
                else:
                    given = "*%s*" % shown_text(column, record)
                    sheet_row.append(given)
                    key_row.append(given)
            sheet.append(sheet_row)
            key.append(key_row)
        head = self.heading(walk, rows, chosen)
        self.sheet = head + self.table(sheet)
        self.key = head.replace("# Worksheet:", "# Key:", 1) + self.table(key)
        self.check_key(walk)

    def heading(self, walk, rows, chosen):
        name = os.path.basename(walk.get("source") or walk.get("program") or "the program")
        asked = "steps %s" % ranges([r["step"] for r in chosen])
        out = ["# Worksheet: %s, %s" % (name, asked), "",
               "## Fill each empty cell with what the variable holds after the step, as the debugger shows it "
               "(`\u2014` for a variable not yet set; a pointer as its position in its array, or as tab+2). "
               "The cells in italics are given.", ""]
        for record in rows:
            out.append("#### step %s runs line %d: `%s`" % (answers.label(record), record["line"],
                                                              record["text"].split("//", 1)[0].strip().replace("`", "'")))
        return "\n".join(out) + "\n\n"

    def table(self, rows):
        header = ["step"] + self.columns
        widths = [max(len(r[k]) for r in [header] + rows) for k in range(len(header))]

        def line(cells):
            return "| " + " | ".join(c.ljust(w) for c, w in zip(cells, widths)) + " |"

        return "\n".join([line(header), "|" + "|".join("-" * (w + 2) for w in widths) + "|"] + [line(r) for r in rows]) + "\n"

    def check_key(self, walk):
        """The key, read and checked as --check would: every blank right, and nothing else scored."""
        try:
            marks = checking.check(answers.parse(self.key, "the key"), walk, "the key")
        except answers.TableError as err:
            raise SheetError("the worksheet's key cannot be read back (%s): leave that column out of --columns" % err) from None
        wrong = [m for m in marks if not m.verdict.right]
        if wrong or [(m.step, m.cell.column) for m in marks] != self.asked:
            where = wrong[0] if wrong else None
            raise SheetError("the worksheet's key does not read back as the walk shows it%s: leave that column out of "
                             "--columns" % (" (step %s, %s)" % (where.step, where.cell.column) if where else ""))


def ranges(steps):
    """4-8, or 2, 5-6."""
    out = []
    for step in steps:
        if out and out[-1][1] == step - 1:
            out[-1][1] = step
        else:
            out.append([step, step])
    return ", ".join(str(a) if a == b else "%d-%d" % (a, b) for a, b in out)


def check(path):
    """Refused unless both the worksheet's name and its key's can be written: before the walk."""
    files.check(path, FIX)
    files.check(key_path(path), FIX)


def save(walk, path, steps, columns, out, say):
    """Writes the worksheet and its key; 0, or a status after one line saying what went wrong."""
    try:
        made = Worksheet(walk, steps, columns)
    except SheetError as err:
        say(err)
        return process.USAGE
    try:
        check(path)
        files.replace(path, made.sheet, FIX)
        files.replace(key_path(path), made.key, FIX)
    except files.Refused as err:
        say(err)
        return process.CANNOT_WALK
    out("wrote %s (%d cells to fill) and its key %s" % (path, len(made.asked), key_path(path)))
    return 0
