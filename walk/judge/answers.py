"""A learner's table of values, as written by hand, and how each of its cells is judged against a walk.

The table: a header row naming the columns (`step`, then variables; an
array as one column of comma-separated elements, or one column an element
as `tab[0]`), then a row a step. Columns are split by `|` when the header has
one (a Markdown table, whose alignment row is skipped), by blanks otherwise.
A cell holds a value; `-` or `—` for a variable not yet set; nothing or `?`
for "not asked", as is a cell in italics (`*3*`: given, as a worksheet gives
it). A pointer is its position in the array it points into
(`-2`), or that array's name with it (`tab+2`, `tab[2]`, `&tab[2]`), or `null`.
As a course page prints it: names and values in backticks, a typographic
minus (−2), `Step` with a capital.

A value of another kind than the cell's (2.67 for an int) is judged wrong,
with the reason; only a cell that reads as no value at all refuses the table.

Reading the table knows nothing of the program; judging a cell needs the walk,
whose records name each step's variables frame by frame (checking.py checks a
whole table).
"""

import collections
import math
import re

from walk.judge import rules
from walk.judge.rules import ESCAPES, LONGEST_NUMBER, MINUS, NULL_WORDS, QUOTE, TRUTHS, UNKNOWN_MARKS, UNSET_MARKS, \
    kind_noun, refused, say
from walk.model import expressions
from walk.model import records
from walk.model.records import UNSET, flatten, scalar_text

# the rules' patterns (walk/judge/rules.py), which the page reads too
PATTERNS = {key: re.compile(p) for key, p in rules.PATTERNS.items()}
NUMBER, INTEGER, HEXADECIMAL, CHAR, TEXT = (PATTERNS[k] for k in ("number", "integer", "hexadecimal", "char", "text"))
CHAR_SHOWN, FLOAT_WORD = PATTERNS["char_shown"], PATTERNS["float_word"]
ARRAY_POSITION, COLUMN, SEPARATOR = PATTERNS["array_position"], PATTERNS["column"], PATTERNS["separator"]
STEP = re.compile(r"([0-9]+)(?:\.([0-9]+))?")
# Where a Markdown row splits: a pipe, but not one a backslash escapes
ESCAPED_PIPE = re.compile(r"(?<!\\)\|")
# A cell in Markdown's italics: shown to the learner, not asked (no value ends in a *)
GIVEN = re.compile(r"\*.+\*", re.S)
# Far more than a table of answers holds: past it the file is something else.
LARGEST_TABLE = 4 << 20


class TableError(Exception):
    """A table that cannot be read or does not fit the program: one line naming the row, the column and the fix."""


def plain(text):
    """A cell's text as the rules read it: out of backticks, a typeset minus as -."""
    text = text.strip()
    if len(text) >= 2 and text.startswith(QUOTE) and text.endswith(QUOTE):
        text = text[1:-1].strip()
    return text.replace(MINUS, "-")


class Cell:
    """What the learner wrote for one variable after one step."""

    def __init__(self, text, row, column):
        self.text = text
        self.row = row  # the line of the file it stands on
        self.column = column  # the header's name for it

    @property
    def value_text(self):
        return plain(self.text)

    @property
    def asked(self):
        return self.value_text not in UNKNOWN_MARKS and not GIVEN.fullmatch(self.text.strip())

    @property
    def unset(self):
        return self.value_text in UNSET_MARKS

    @property
    def quoted(self):
        """Whether the cell is written in backticks or quotes, where a - or a ? is the text itself."""
        text = self.text.strip()
        return len(text) >= 2 and text[0] == text[-1] and text[0] in "`\""

    def where(self):
        return say("where", line=self.row, column=self.column)


class Table:
    """The parsed table: its columns, and its rows by step label ("4", or "3.2" inside a routine)."""

    def __init__(self, columns, rows):
        self.columns = columns  # header names after `step`
        self.rows = rows  # {step label: (line number, {column: Cell})}


def split_row(line, piped):
    """A row's cells: split at its pipes, but for one written \\| in a cell, as Markdown writes a pipe in one."""
    if not piped:
        return line.split()
    stripped = line.strip()
    cells = [c.strip().replace("\\|", "|") for c in ESCAPED_PIPE.split(stripped)]
    if stripped.startswith("|"):
        cells = cells[1:]
    if stripped.endswith("|") and not stripped.endswith("\\|") and cells:
        cells = cells[:-1]
    return cells


def is_alignment_row(cells):
    return bool(cells) and all(re.fullmatch(r":?-+:?", c) for c in cells)


def too_long(text):
    """Why the text holds a number too long to be any value (as "a number of 5000 digits (99999…)"), or None."""
    run = max(PATTERNS["digits"].findall(text), key=len, default="")
    if len(run) <= LONGEST_NUMBER:
        return None
    return say("too_long", count=len(run), start=run[:12])


def parse(text, name="the table"):
    """The Table in a learner's text; TableError for any line it cannot read."""
    header = None
    rows = {}
    if text.startswith("\ufeff"):  # the byte-order mark some editors put before UTF-8 text
        text = text[1:]
    for number, raw in enumerate(text.splitlines(), start=1):
        line = raw.rstrip()
        if not line.strip() or line.lstrip().startswith("#"):
            continue
        if header is None:
            piped = "|" in line
            header = [plain(c) for c in split_row(line, piped)]
            if not header or header[0].lower() != "step":
                raise TableError("%s, line %d: the first row must name the columns, starting with `step` "
                                 "(e.g. `step | tab | wsk | b`)" % (name, number))
            columns = header[1:]
            if not columns:
                raise TableError("%s, line %d: the header names no variable after `step`" % (name, number))
            for column in columns:
                if too_long(column):
                    raise TableError("%s, line %d: %s" % (name, number, say("too_long_column", start=column[:12], why=too_long(column))))
                if not COLUMN.fullmatch(column) and not expressions.is_expression(column):
                    raise TableError("%s, line %d: %r is not a variable's name, an element such as tab[0] or an "
                                     "expression over names such as pt.x or *wsk" % (name, number, column))
            repeated = sorted(c for c, n in collections.Counter(columns).items() if n > 1)
            if repeated:
                raise TableError("%s, line %d: the header names %s twice" % (name, number, ", ".join(repeated)))
            continue
        cells = split_row(line, piped)
        if piped and is_alignment_row(cells):
            continue
        if len(cells) != len(header):
            raise TableError("%s, line %d: %d cells where the header names %d columns%s"
                             % (name, number, len(cells), len(header),
                                "" if piped else " (write ? for a cell you leave out)"))
        for column, text_ in zip(header, cells):
            if too_long(text_):
                raise TableError(refused(name, say("where", line=number, column=column), too_long(text_)))
        step = STEP.fullmatch(plain(cells[0]))
        if step is None or int(step.group(1)) < 1:
            raise TableError("%s, line %d, column step: %r is not a step number such as 4 or 3.2"
                             % (name, number, cells[0]))
        label = str(int(step.group(1))) if step.group(2) is None else "%d.%d" % (int(step.group(1)), int(step.group(2)))
        if label in rows:
            raise TableError("%s, line %d: step %s has a row already, on line %d" % (name, number, label, rows[label][0]))
        row = {}
        for column, text_ in zip(columns, cells[1:]):
            row[column] = Cell(text_, number, column)
        rows[label] = (number, row)
    if header is None:
        raise TableError("%s holds no table: write a header row such as `step | tab | wsk | b`, then a row a step" % name)
    if not rows:
        raise TableError("%s asks nothing: it holds a header but no row; write a row a step below it" % name)
    if not any(cell.asked for _, row in rows.values() for cell in row.values()):
        raise TableError("%s asks nothing: every cell is blank or ?; write a value in the cells you mean to check" % name)
    return Table(columns, rows)


def syntax_problem(text):
    """Why a cell's text can be no value at all, or None."""
    if text in UNKNOWN_MARKS or text in UNSET_MARKS or is_scalar(text) or ARRAY_POSITION.fullmatch(text):
        return None
    if is_list(text):
        for part in SEPARATOR.split(text):
            part = part.strip()
            if part not in UNKNOWN_MARKS and part not in UNSET_MARKS and not is_scalar(part):
                return say("no_element_value", part=repr(part))
        return None
    return say("no_kind_of_value", unset=UNSET)


def is_scalar(text):
    return bool(NUMBER.fullmatch(text) or CHAR.fullmatch(text) or CHAR_SHOWN.fullmatch(text) or FLOAT_WORD.fullmatch(text)
                or text.lower() in TRUTHS or text in NULL_WORDS)


# -- the walk's side ----------------------------------------------------------

label = records.label
values = records.values


def resolve(column, record):
    """(value record, index path) that the column names in the step, or None for a name not in scope: a name,
    an element (tab[2]), or any expression over the program's names (pt.x, *wsk, v[1]), read from the step's
    memory. expressions.Unknown says why an expression names nothing at the step."""
    found = COLUMN.fullmatch(column)
    var = values(record).get(found.group(1)) if found is not None else None
    path = [int(k) for k in PATTERNS["index"].findall(found.group(2))] if found is not None else []
    # an element of an array by its index (tab[2], m[1][0]); past its dimensions (names[0][1]) an expression
    if var is not None and (not path or var["kind"] not in ("pointer", "vector", "string")
                            and (var["kind"] != "array" or len(path) <= len(var.get("dims") or [1]))):
        return var, path
    if found is not None and found.group(1) not in values(record):
        return None
    got = expressions.evaluate(column, record)
    return expressions.as_value(got, column), []


def flat_place(var, path):
    """The position, rows by columns, an index path names in an array; -1 for one outside it."""
    place = 0
    for k, n in zip(path, records.dims(var)):
        if not 0 <= k < n:
            return -1
        place = place * n + k
    return place if len(path) == len(records.dims(var)) else -1


def element(value, path):
    for k in path:
        if not isinstance(value, list) or not 0 <= k < len(value):
            return None
        value = value[k]
    return value


# -- comparing one cell ---------------------------------------------------------

class Verdict:
    """One filled cell against the debugger: right or not, and the debugger's value written as the learner wrote it.

    A value of another kind than the cell's is wrong for a reason the judge
    gives: `what` names what the cell is ("c is an integer"), `why` is the
    whole reason ("c is an integer: 2.67 is not a whole number"). `hint`, set
    when the table is checked, names the misconception that explains it."""

    def __init__(self, right, shown, what=None, why=None):
        self.right = right
        self.shown = shown
        self.what = what
        self.why = why
        self.hint = None

    def explained(self):
        """The one line a wrong cell gets: the misconception, after what the cell is when its kind was wrong; or None."""
        if self.hint:
            return say("explained", what=self.what, hint=self.hint) if self.what else self.hint
        return self.why


class WrongKind(Exception):
    """A value that reads as one of another kind than the cell's: what it is instead."""

    def __init__(self, noun=None, detail=None):
        super().__init__(noun or detail)
        self.noun = noun  # "a pointer": the kind it is
        self.detail = detail  # or why it fits not: "2.67 is not a whole number"

    def verdict(self, name, kind, shown):
        what = say("is_kind", name=name, kind=kind_noun(kind))
        return Verdict(False, shown, what, say("not_kind", what=what, noun=self.noun) if self.noun
                       else say("because", what=what, detail=self.detail))


def judge(cell, var, path, name="the table", record=None):
    """Compares what the learner wrote with the value the walk recorded (var: a value record; record:
    the step's, where a pointer written as an expression is evaluated)."""
    kind = var["kind"]
    value = var["value"]
    text = cell.value_text
    if too_long(text):  # a quiz's answer or a page's guess, which no table's reading has seen
        raise TableError(refused(name, cell.where(), too_long(text)))
    why = (var.get("left_out") or {}).get("why") or say("left_out_why")
    if value is records.LEFT_OUT:  # an element an expression reached, which the record keeps not
        raise TableError(refused(name, cell.where(), say("left_out", column=cell.column, why=why)))
    if records.is_kept(var) and value is not None:
        # a large array's record keeps a few of its elements: the others the walk cannot check
        place = flat_place(var, path) if path else -1
        if place < 0 and path:
            raise TableError(refused(name, cell.where(), say("no_element", name=var["name"], index=cell.column[len(var["name"]):])))
        value = records.element_at(var, place) if path else value
        if value is records.LEFT_OUT or not path:
            if cell.asked:
                raise TableError(refused(name, cell.where(), say("left_out" if path else "left_out_whole", column=cell.column, why=why)))
            value = None
        var, path = {"name": var["name"], "kind": var.get("element") or "int", "value": value, "fields": var.get("fields")}, []
        kind = var["kind"]
    if kind == "pointer" and not path:
        bare, gone = pointer_as_shown(text)
        if bare != text:
            verdict = judge(Cell(bare, cell.row, cell.column), var, path, name, record)
            if gone and value is not None and not value.get("dangling"):
                verdict.right = False  # written as dangling, where what it points at lives on
            return verdict
    if not path and value is not None and not cell.unset and cell.asked:
        if kind in ("struct", "vector", "string") or kind == "array" and (var.get("element") == "struct" or TEXT.fullmatch(text)):
            return judge_whole(cell, var, name, record)
        if kind == "pointer" and TEXT.fullmatch(text):
            return judge_pointer_text(cell, var, record, name)
        if kind == "pointer" and record is not None and points_by_expression(text, record, value):
            return judge_pointer_expression(cell, value, record, name)
    if path and var.get("element") == "pointer" and element(value, path) is not None and not cell.unset and cell.asked:
        # an element that is a pointer (names[2]): written as the text it points at, or an expression
        if TEXT.fullmatch(text):
            return judge_pointer_text(cell, {"value": element(value, path)}, record, name)
        if record is not None and points_by_expression(text, record, element(value, path)):
            return judge_pointer_expression(cell, element(value, path), record, name)
    # what the debugger prints of another kind may hold anything
    problem = None if kind == "other" and not path else syntax_problem(text)
    if problem and text == "'\\'":  # not quoted as Python would, which doubles the backslash
        raise TableError(refused(name, cell.where(), say("lone_backslash")))
    if problem:
        raise TableError(refused(name, cell.where(), say("no_value", text=repr(text), problem=problem)))
    if path:
        value = element(value, path) if value is not None else None
        kind = var.get("element") or "int"
        if value is None and var["value"] is not None:
            raise TableError(refused(name, cell.where(), say("no_element", name=var["name"], index=cell.column[len(var["name"]):])))
    if value is None:
        return Verdict(cell.unset, UNSET)
    if cell.unset:
        return Verdict(False, written(kind, value, var, text))
    if kind == "other":
        return Verdict(blanks_as_one(text) == blanks_as_one(str(value)), str(value))
    if isinstance(value, list):
        return judge_list(cell, text, value, var, name)
    try:
        if is_list(text):
            raise WrongKind(kind_noun("array"))
        if kind == "pointer":
            return judge_pointer(cell, text, value, name)
        got = scalar_of(cell, text, kind, name)
    except WrongKind as wrong:
        return wrong.verdict(cell.column, kind, written(kind, value, var, text))
    return Verdict(same(kind, got, value, text), written(kind, value, var, text))


def pointer_as_shown(text):
    """A pointer written as the page and the table show it, `#1+1 (dangling)` or `0x10 (no array here)`: (where it
    points, whether it is written as dangling)."""
    for mark, gone in ((records.GONE.strip(), True), (say("no_array", address="").strip(), False)):
        if text.endswith(mark) and text[:-len(mark)].strip():
            return text[:-len(mark)].strip(), gone
    return text, False


def judge_whole(cell, var, name, record):
    """A struct written {1, -3}, a container or an array of structs as its leaves, a string as "kot"."""
    text = records.text_of(var)
    if TEXT.fullmatch(cell.value_text):
        if text is None:
            raise TableError(refused(name, cell.where(), say("no_text", column=cell.column)))
        return Verdict(cell.value_text == text, text)
    leaves = records.leaves(var)
    parts = [p.strip() for p in SEPARATOR.split(PATTERNS["braces"].sub("", cell.value_text))]
    if parts == [""] and not leaves:
        return Verdict(True, say("empty"))
    if len(parts) != len(leaves):
        raise TableError(refused(name, cell.where(), say("leaves_written", written=len(parts), column=cell.column, count=len(leaves))))
    right, shown = True, []
    for part, (path, kind, leaf) in zip(parts, leaves):
        inner = Cell(part, cell.row, cell.column + path)
        verdict = judge(inner, {"name": var["name"] + path, "kind": kind, "value": leaf}, [], name, record) \
            if part not in UNKNOWN_MARKS else Verdict(True, written(kind, leaf, None, "0") if leaf is not None else UNSET)
        right = right and verdict.right
        shown.append(verdict.shown)
    return Verdict(right, say("whole", leaves=", ".join(shown)))


def points_by_expression(text, record, points):
    """Whether a pointer's cell is an expression the array's rules do not read: &pt.y, &wsk, p+1 for a
    pointer p, #1+2, &v[0]. tab+2, for the array tab or one the pointer points into, reads as ever."""
    if text in NULL_WORDS or INTEGER.fullmatch(text) or not expressions.is_expression(text):
        return False
    found = ARRAY_POSITION.fullmatch(text)
    if found is not None:
        var = values(record).get(found.group(1))
        if var is not None and var.get("element") == "pointer" and found.group(1) not in (points.get("array"), records.shown_array(points)):
            return True  # an element that is a pointer itself (names[1], nodes[0]): its value
        if var is not None and var["kind"] != "array" and found.group(1).startswith("#") and not found.group(2) and not found.group(3):
            return True  # a heap block's one object, as the table names what points at it: #4
        if var is None or var["kind"] == "array" or found.group(1) in (points.get("array"), records.shown_array(points)):
            return False
        # &pt, &v[0]: the address of what is no array; p+1: where a pointer's step goes
        return text.lstrip().startswith("&") or var["kind"] == "pointer"
    return True


def judge_pointer_expression(cell, points, record, name):
    try:
        got = expressions.evaluate(cell.value_text, record)
    except expressions.Unknown as why:
        raise TableError(refused(name, cell.where(), say("names_nothing", text=cell.value_text, why=why))) from None
    if isinstance(got, expressions.Place) and got.shape["kind"] in ("array", "vector", "string", "pointer"):
        try:
            got = expressions.Evaluation(None).pointer(got)
        except expressions.Unknown as why:
            raise TableError(refused(name, cell.where(), say("names_nothing", text=cell.value_text, why=why))) from None
    elif isinstance(got, expressions.Place) and got.address is not None and (got.path or "").startswith("#") \
            or isinstance(got, expressions.Place) and got.address is not None and "[" in cell.value_text \
            and not cell.value_text.lstrip().startswith("*"):
        # a place as the table names what a pointer points at: #4, #4.val, m[1][2]
        got = expressions.Pointer(got.address, got.shape.get("size"))
    if not isinstance(got, expressions.Pointer):
        raise TableError(refused(name, cell.where(), say("no_pointer", text=cell.value_text)))
    right = not points.get("null") and int(points["address"], 16) == got.address
    return Verdict(right, pointer_text(points, cell.value_text) if points.get("position") is not None or points.get("null")
                   else records.pointer_text(points))


def judge_pointer_text(cell, var, record, name):
    """A char pointer written as the text it points at: "kot"."""
    points = var["value"]
    text = None
    if record is not None and not points.get("null"):
        text = expressions.Memory(record).text_at(int(points["address"], 16))
    if text is None:
        raise TableError(refused(name, cell.where(), say("no_text_here", column=cell.column)))
    return Verdict(cell.value_text == text, text)


def blanks_as_one(text):
    return " ".join(w for w in PATTERNS["blanks"].split(text) if w)


def is_list(text):
    return SEPARATOR.search(text) is not None


def judge_list(cell, text, value, var, name):
    kind = var.get("element") or "int"
    flat = flatten(value)
    parts = [p.strip() for p in SEPARATOR.split(text)]
    if len(parts) != len(flat):
        what = say("elements", column=cell.column, count=len(flat))
        return Verdict(False, ",".join(written(kind, v, None, "0") for v in flat), what,
                       say("written_one" if len(parts) == 1 else "written_many", what=what, written=len(parts)))
    right, wrong_kind = True, None
    for k, (part, v) in enumerate(zip(parts, flat)):
        if part in UNKNOWN_MARKS:
            continue
        if part in UNSET_MARKS or v is None:
            right = right and (part in UNSET_MARKS) == (v is None)  # an element not yet written is not yet set
            continue
        try:
            right = same(kind, scalar_of(cell, part, kind, name), v, part) and right
        except WrongKind as wrong:
            right = False
            wrong_kind = wrong_kind or wrong.verdict(cell.column + index_label(var, k), kind, "")
    verdict = Verdict(right, ",".join(UNSET if v is None else written(kind, v, None, p) for p, v in zip(parts, flat)))
    if wrong_kind is not None:
        verdict.what, verdict.why = wrong_kind.what, wrong_kind.why
    return verdict


def index_label(var, k):
    """The element at flat position k, as [1][2] for an array of rows."""
    dims = var.get("dims") or [k + 1]
    out = ""
    for n in reversed(dims):
        out = "[%d]" % (k % n) + out
        k //= n
    return out


def judge_pointer(cell, text, points, name):
    if text.lower() in TRUTHS:
        raise WrongKind(kind_noun("bool"))
    if text in NULL_WORDS:
        return Verdict(bool(points.get("null")), pointer_text(points, text))
    found = ARRAY_POSITION.fullmatch(text) if not INTEGER.fullmatch(text) else None
    if found is not None:
        offset = found.group(2) or ((found.group(3) or "+") + (found.group(4) or "0"))
        # the array, or the container whose buffer it is, as the page writes it (v+1)
        right = found.group(1) in (points.get("array"), points.get("owner"), records.shown_array(points)) and points.get("position") == int(offset)
        return Verdict(right, pointer_text(points, text))
    if INTEGER.fullmatch(text) and not HEXADECIMAL.fullmatch(text):
        return Verdict(points.get("position") == int(text), pointer_text(points, text))
    if INTEGER.fullmatch(text):
        return Verdict(points.get("address") is not None and int(points["address"], 16) == int(text, 16), points.get("address"))
    if CHAR.fullmatch(text):
        raise WrongKind(kind_noun("char"))
    raise WrongKind(detail=say("not_elements", text=text))


def pointer_text(points, like):
    """Where the pointer points, written the way the learner wrote theirs."""
    if points.get("null"):
        return say("null")
    if points.get("position") is None:
        return say("no_array", address=points["address"])
    position = points["position"]
    array = records.shown_array(points)
    if like in NULL_WORDS or INTEGER.fullmatch(like):
        return str(position)
    if records.in_rows(points):
        return "&" + points["path"]  # in an array of rows by its row and column, not m+6
    if "[" in like:
        return "%s%s[%d]" % ("&" if like.startswith("&") else "", array, position)
    return "%s%+d" % (array, position) if position else array


def scalar_of(cell, text, kind, name):
    """The number (or truth, or character code) the learner wrote.

    WrongKind when it is a value of another kind (2.67 for an int, tab+1 for a
    number); TableError when it is no value at all (a word)."""
    if kind == "bool" and text.lower() in TRUTHS:
        return bool(TRUTHS.index(text.lower()))
    shown = CHAR_SHOWN.fullmatch(text)
    if shown:
        code = char_code(shown.group(1))
        if code != int(shown.group(2)):
            raise TableError(refused(name, cell.where(), say("char_and_code", text=repr(text), char="'%s'" % shown.group(1), code=code)))
        return code
    char = CHAR.fullmatch(text)
    if char:
        return char_code(char.group(1))
    if INTEGER.fullmatch(text):
        return int(text, 0) if HEXADECIMAL.fullmatch(text) else int(text)
    if NUMBER.fullmatch(text) and kind == "float":
        return float(text)
    if FLOAT_WORD.fullmatch(text):
        if kind == "float":
            return float(text)
        raise WrongKind(kind_noun("float"))
    if NUMBER.fullmatch(text):
        raise WrongKind(detail=say("not_truth" if kind == "bool" else "not_whole", text=text))
    if text.lower() in TRUTHS:
        raise WrongKind(kind_noun("bool"))
    found = ARRAY_POSITION.fullmatch(text)
    if text in NULL_WORDS or found and text != found.group(1):  # a bare word is no pointer, only a word
        raise WrongKind(kind_noun("pointer"))
    expected = rules.EXPECTED.get(kind, rules.EXPECTED["int"])
    raise TableError(refused(name, cell.where(), say("not_expected", text=repr(text), expected=expected, column=cell.column,
                                                     kind=kind_noun(kind))))


def char_code(body):
    """The code of a char written between quotes: a, or an escape as \\n."""
    return ord(ESCAPES.get(body[1], body[1]) if body.startswith("\\") else body)


def decimals(text):
    """The decimals a number is written to: 2 for 3.14, 4 for 3.1416e0 and 314.16e-2, -2 for 1.23457e+07."""
    found = PATTERNS["decimals"].fullmatch(text)
    if found is None:  # hexadecimal: a whole number
        return 0
    return len(found.group(1) or "") - int(found.group(2) or 0)


def not_finite(number):
    return isinstance(number, float) and (math.isnan(number) or math.isinf(number))


def as_float(number):
    try:
        return float(number)
    except OverflowError:  # an integer past the largest double
        return math.inf if number > 0 else -math.inf


def same(kind, got, value, text):
    if kind == "float":
        if not_finite(value) or not_finite(got):
            # inf, -inf and nan are right only for themselves
            return not_finite(value) and not_finite(got) and (math.isnan(value) and math.isnan(got) or value == got)
        # as many decimals as the learner wrote: 3.14 is right for 3.14159; the
        # power of ten read from its digits (10.0 ** 23 is a bit over 1e23), as the page reads it
        places = min(max(decimals(text), -308), LONGEST_NUMBER)
        return abs(as_float(got) - value) <= 0.5 * float("1e%d" % -places) + 1e-12 * abs(value)
    if kind == "bool":
        return bool(got) == bool(value)
    return got == value


def written(kind, value, var, like):
    if isinstance(value, list):
        return ",".join(written(var.get("element") or "int", v, None, like) for v in flatten(value))
    if kind == "pointer":
        return pointer_text(value, like if like not in UNSET_MARKS else "0")
    if kind == "char" and CHAR_SHOWN.fullmatch(like or ""):
        return scalar_text(kind, value, "page")  # as the page shows it, as the learner wrote it
    if kind == "char" and not CHAR.fullmatch(like or ""):
        return str(value)  # by its code, as the learner wrote it
    return scalar_text(kind, value)
