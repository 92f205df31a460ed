"""Why a learner's value is likely wrong: the misconceptions the walk's own facts explain.

Each rule is a function of one cell's facts (the line that ran, the
variable's kind and width, its values before and after the step and at
other steps, where a pointer points and how wide its elements are) that
yields candidates: a value a learner holding that misconception would write,
with one line saying what is so instead. A wrong cell gets the line of the
first candidate its value matches, judged by the judge that judges right
answers. Nothing here knows a program: no rule holds an answer, and a
mistake no rule explains gets no line.

Rules that read the line do so through a small reading of C++ arithmetic
(parse.py) replayed on the values before the step (replay.py): once as the
language does and once under each misreading. A misreading counts only where
the faithful reading gives what the debugger shows.
"""

import bisect
import functools
import re

from walk.judge import answers
from walk.judge.parse import Unknown, statements
from walk.judge.replay import NULL, Ptr, Reading, State
from walk.model import records
from walk.model.model import flatten
from walk.model.records import scalar_text

# -- one cell's facts -----------------------------------------------------------

# Each rule's words, once: a candidate names its text and the words that fill it
# in; the page gets the same texts, so that both say the same.
TEXTS = {
    "star_post": "{0} is *({1}{2}): it moves {1} and reads where it stood; it does not change the value there",
    "star_pre": "{0} is *({2}{1}): it moves {1} first and reads where it lands; it does not change the value there",
    "paren": "{0} changes the value {1} points at; {1} itself does not move",
    "post": "{0} gives {1} as it was before the change; {2}{1} would give it after",
    "pre": "{0} changes {1} first and gives it after the change; {1}{2} would give it before",
    "unset_before": "{0} is not yet set before this step: line {1} sets it to {2}",
    "before": "that is {0} before this step: line {1} makes it {2}",
    "power": "{0} ^ {1} is {2}: ^ is exclusive or, bit by bit, not a power",
    "shift_left": "{0} << {1} is {2}: << shifts {1} bits left, multiplying by {3}, not by {1}",
    "shift_right": "{0} >> {1} is {2}: >> shifts {1} bits right, dividing by {3}, not by {1}",
    "real_division": "{0} / {1} is {2}, because integer division drops the fraction",
    "floor_division": "{0} / {1} is {2}: integer division drops the fraction, rounding toward zero, not down",
    "remainder": "{0} % {1} is {2}: the remainder takes the sign of {0}, the left operand",
    "exact": "{0} does not fit in {1}'s {2} bits: it wraps around to {3}",
    "char_digit": "{0} holds the character '{1}', whose code is {2}: arithmetic uses the code, not the digit",
    "earlier": "{0} runs first on this line, so {1} already sees its change",
    "earlier_more": "{0} run first on this line, so {1} already sees their change",
    "address": "{0} is the value at the address {1} holds, {2}, not the address",
    "position": "{0} is the value {1} points at, {2}, not its position {3}",
    "other_array": "{1} points into {3}: {0} reads {2}, not {4}[{5}]",
    "value_for_position": "{0} holds a position, {1}; {2} is the value there, {3}[{4}]",
    "wrong_array": "{0} points into {1}, not {2}",
    "bytes": "a pointer counts elements, not bytes: {0} is {1} from {2}[0], {3} bytes at {4} bytes an element",
    "bytes_moved": "a pointer moves by elements, not bytes: {0} bytes are {1} of {2} bytes, from position {3} to {4}",
    "wrong_start": "positions count from {0}[0]: {1} moved {2} from position {3}, to {4}",
    "off_by_one": "one element off: {0} points at position {1}{2}",
    "char_code": "{0} holds the character '{1}', whose code is {2}; the digit {3} is another value",
    "digit_code": "{0} holds {1}, not the character '{1}' (whose code is {2})",
    "wraps": "{0} holds {1} bits: values wrap around modulo 2^{1}, so {2} is kept as {3}",
    "later": "{0} becomes {1} only at step {2} (line {3}); after step {4} it is {5}",
}


class Candidate:
    """A wrong value a misconception leads to, as a value of the walk's records of a kind, and the line that explains it."""

    def __init__(self, kind, value, words, element=None):
        self.kind = kind
        self.value = value
        self.words = words  # (a key of TEXTS, what fills it in)
        self.element = element  # for an array's whole value: its elements' kind

    @property
    def text(self):
        return TEXTS[self.words[0]].format(*self.words[1])

    def matches(self, text):
        """Whether a learner's text is this value, by the judge that judges right answers."""
        var = {"name": "", "kind": self.kind, "value": self.value, "element": self.element}
        try:
            return answers.judge(answers.Cell(text, 0, ""), var, []).right
        except answers.TableError:
            return False


class Facts:
    """What the walk knows of one cell: a variable (or an element of one) after one step."""

    def __init__(self, walk, at, depth, var, path):
        self.walk = walk
        self.at = at
        self.record = walk.steps[at]
        self.function = self.record["frames"][depth]["function"]
        self.depth = depth
        self.var = var
        self.path = path
        self.name = var["name"] + (answers.index_label(var, path[0]) if path else "")
        self.whole_array = var["kind"] == "array" and not path
        self.kind = "array" if self.whole_array else (var.get("element") or "int") if path else var["kind"]
        self.value = self.at_step(at)
        count = (records.count(var) if records.is_kept(var) else len(flatten(var["value"]))) \
            if var["kind"] == "array" and var["value"] is not None else 0
        self.size = (var["size"] // count if count else None) if path else var.get("size")
        self.before = self.at_step(at - 1) if at > 0 else MISSING
        self.read = MISSING  # the line's reading, once made

    def at_step(self, at):
        """The cell's value at another step, MISSING when it is out of scope there."""
        return self.walk.value_at(at, self.depth, self.function, self.var["name"], self.path)

    def candidate(self, value, key, *args, kind=None):
        words = (key, tuple(str(a) for a in args))
        if self.whole_array:
            return Candidate("array", value, words, self.var.get("element") or "int")
        return Candidate(kind or self.kind, slim(value), words)

    def said(self, value, kind=None):
        return said(kind or self.kind, value)

    @property
    def line(self):
        return self.record["line"]

    def target(self):
        """The place the line writes for this cell, in the reading's terms; None when it is an outer frame's."""
        if self.depth != innermost(self.record, self.var["name"]):
            return None
        if self.var["kind"] == "array":
            return ("elem", self.function, self.var["name"], self.path[0] if self.path else None)
        return ("var", self.var["name"])


MISSING = object()


def slim(value):
    """A pointer by what a learner can write of it: its array and position (or null, or an address outside any array)."""
    if not isinstance(value, dict):
        return value
    if value.get("null"):
        return {"null": True}
    if value.get("position") is None:
        return {"address": value.get("address"), "position": None}
    return {"array": value.get("array"), "position": value["position"]}


def innermost(record, name):
    found = None
    for depth, frame in enumerate(record["frames"]):
        if any(v["name"] == name for v in frame["values"]):
            found = depth
    return found


def said(kind, value):
    """A value as a learner would write it."""
    if value is None:
        return "not yet set"
    if kind == "pointer" or isinstance(value, dict):
        return answers.pointer_text(value, "p")
    if isinstance(value, list):
        return ",".join(said("int", v) for v in flatten(value))
    if isinstance(value, float) or kind == "float":
        return scalar_text("float", value)
    if kind == "char":
        return scalar_text("char", value)
    if kind == "bool":
        return scalar_text("bool", value)
    return str(value)


class Walk:
    """A walk's records, indexed once for the facts of any cell."""

    def __init__(self, walk):
        self.steps = walk["steps"]
        self.changes = {}  # (depth, function, name, path) -> [(first step, value)] of each run of one value

    def facts(self, at, column):
        """The facts of the cell a table's column names at a step, or None when it is out of scope there."""
        found = answers.COLUMN.fullmatch(column)
        record = self.steps[at]
        depth = innermost(record, found.group(1))
        if depth is None:
            return None
        (var,) = [v for v in record["frames"][depth]["values"] if v["name"] == found.group(1)][-1:]
        path = [int(k) for k in re.findall(r"\[([0-9]+)\]", found.group(2))]
        if path:
            flat = flat_index(var, path)
            if flat is None:
                return None
            path = [flat]
        return Facts(self, at, depth, var, path)

    def value_at(self, at, depth, function, name, path):
        record = self.steps[at]
        if depth >= len(record["frames"]) or record["frames"][depth]["function"] != function:
            return MISSING
        found = [v for v in record["frames"][depth]["values"] if v["name"] == name]
        if not found:
            return MISSING
        value = found[-1]["value"]
        if path:
            return None if value is None else records.element_at(found[-1], path[0])
        return value

    def runs(self, key):
        """([first step of each run], [its value]): the runs of one value the cell holds, out of scope skipped."""
        if key not in self.changes:
            starts, values = [], []
            for at in range(len(self.steps)):
                value = self.value_at(at, *key)
                if value is not MISSING and (not values or values[-1] != value):
                    starts.append(at)
                    values.append(value)
            self.changes[key] = (starts, values)
        return self.changes[key]

    def next_change(self, facts):
        """(step, value) where the cell next takes another value after its step, or None."""
        starts, values = self.runs((facts.depth, facts.function, facts.var["name"], tuple(facts.path)))
        k = bisect.bisect_right(starts, facts.at)
        return (starts[k], values[k]) if k < len(starts) else None

    @functools.lru_cache(maxsize=64)
    def state(self, at, frames):
        return State(self.steps[at], frames)


def flat_index(var, path):
    dims = var.get("dims") or ([len(var["value"])] if isinstance(var.get("value"), list) else None)
    if var["kind"] != "array" or not dims or len(path) != len(dims):
        return None
    flat = 0
    for k, n in zip(path, dims):
        if not 0 <= k < n:
            return None
        flat = flat * n + k
    return flat


# -- reading the line for a cell ----------------------------------------------------

def readings(facts):
    """The line's statements read from the values before the step: (statements, state before, faithful Reading) or None.

    None unless the faithful reading gives this cell what the debugger shows."""
    if facts.read is MISSING:
        facts.read = read_line(facts)
    return facts.read


def read_line(facts):
    target = facts.target()
    if target is None or facts.at == 0 or facts.value is None:
        return None
    stmts = statements(facts.record.get("text") or "")
    if not stmts or any(s is None for s in stmts):
        return None
    before = facts.walk.state(facts.at - 1, len(facts.record["frames"]))
    after = facts.walk.state(facts.at, None)
    unsigned = unsigned_places(before, after)
    faithful = run(stmts, before, None, unsigned, after)
    # a cell the line leaves alone counts too: a misreading may write it (*p++ read as (*p)++)
    if faithful is None or written_value(faithful, target, facts) != facts.value:
        return None
    return stmts, before, unsigned, after, faithful


def unsigned_places(*states):
    """The places whose values show them unsigned: one at or past the top bit of its width."""
    out = set()
    for state in states:
        for name, value in state.values.items():
            size = state.sizes.get(name)
            if isinstance(value, int) and not isinstance(value, bool) and size and value >= 2 ** (8 * size - 1):
                out.add(("var", name))
        for key, elements in state.arrays.items():
            size = state.info[key][0]
            for k, value in enumerate(elements):
                if isinstance(value, int) and size and value >= 2 ** (8 * size - 1):
                    out.add(("elem", key[0], key[1], k))
    return out


def run(stmts, state, mode, unsigned, shapes):
    reading = Reading(state, mode, unsigned, shapes)
    try:
        for stmt in stmts:
            reading.run(stmt)
    except (Unknown, KeyError, TypeError, OverflowError, ValueError):
        return None
    return reading


def wrote(reading, target):
    if target[3:] == (None,):
        return any(p[:3] == target[:3] for p in reading.writes)
    return target in reading.writes


def written_value(reading, target, facts):
    """The cell's value as the reading leaves it, in the walk's record form."""
    if target[0] == "elem":
        elements = reading.arrays.get((target[1], target[2]))
        if elements is None:
            return MISSING
        return list_like(facts.var["value"], elements) if target[3] is None else elements[target[3]]
    value = reading.values.get(target[1])
    if isinstance(value, Ptr):
        return value.record() if facts.value is None else pointer_like(value, facts.value)
    if value is NULL:
        return {"address": "0x0", "array": None, "frame": None, "position": None, "null": True}
    return value


def list_like(shape, elements):
    """Flat elements in the nesting of a recorded array."""
    if not isinstance(shape, list):
        return elements
    return flatten(elements) if not any(isinstance(x, list) for x in shape) else nest(shape, list(elements))


def nest(shape, elements):
    out = []
    for item in shape:
        if isinstance(item, list):
            out.append(nest(item, elements))
        else:
            out.append(elements.pop(0))
    return out


def pointer_like(ptr, recorded):
    """A pointer the reading followed, compared as the record holds it (the record's address when it agrees)."""
    out = ptr.record()
    if isinstance(recorded, dict) and (recorded.get("array"), recorded.get("position")) == (ptr.array, ptr.position):
        out["address"] = recorded.get("address")
    # the fields of the walk's own (its region, the path in it) are none of the reading's
    return {k: out.get(k, recorded[k]) for k in recorded} if isinstance(recorded, dict) else out


# -- the rules -------------------------------------------------------------------

def misreadings(facts, modes):
    """Candidates from reading the line under each of the modes: (mode, the value it gives, its first event)."""
    found = readings(facts)
    if found is None:
        return
    stmts, before, unsigned, after, _ = found
    target = facts.target()
    for mode in modes:
        reading = run(stmts, before, mode, unsigned, after)
        # a value apart from the faithful one comes of the misreading alone: what no misreading reached is kept as
        # the language keeps it
        if reading is None or not reading.events:
            continue
        value = written_value(reading, target, facts)
        if value is not MISSING and value != facts.value:
            yield mode, value, reading.events[0]


def increments(facts):
    """`*p++` against `(*p)++`, and `p++` against `++p`: the value before or after the change."""
    for _, value, (what, e) in misreadings(facts, ("star_inc", "swap")):
        if what == "star":
            words = ("star_post" if e["post"] else "star_pre", e["text"], e["pointer"], e["op"])
        elif what == "paren":
            words = ("paren", e["text"], e["pointer"])
        else:
            words = ("post" if e["post"] else "pre", e["text"], e["name"], e["op"])
        yield facts.candidate(value, *words, kind="float" if isinstance(value, float) else None)


def not_yet_updated(facts):
    """The value from the step before: the step's change not yet made."""
    if facts.before is MISSING or facts.before == facts.value:
        return
    now = facts.said(facts.value)
    if facts.before is None:
        yield facts.candidate(None, "unset_before", facts.name, facts.line, now)
    else:
        yield facts.candidate(facts.before, "before", facts.name, facts.line, now)


# rounding down before real division: -7 / 2 written -4 is the former, though -3.5 rounds to it
OPERATOR_MODES = ("power", "shift_times", "floor_division", "real_division", "math_remainder", "exact", "char_digit")


def operators(facts):
    """`^` read as a power, `<<`/`>>` as multiplying or dividing by the count, `/` as real division, `%`'s sign,
    a value past its width, a char read as its digit."""
    for _, value, (what, e) in misreadings(facts, OPERATOR_MODES):
        if what == "shift_times":
            words = ("shift_left" if e["op"] == "<<" else "shift_right", e["a"], e["b"], e["real"], 2 ** e["b"])
        elif what in ("power", "real_division", "floor_division"):
            words = (what, e["a"], e["b"], e["real"])
        elif what == "math_remainder":
            words = ("remainder", e["a"], e["b"], e["real"])
        elif what == "exact":
            words = ("exact", e["exact"], e["name"], e["bits"], e["kept"])
        else:
            words = ("char_digit", e["name"], chr(e["code"]), e["code"])
        yield facts.candidate(value, *words, kind="float" if isinstance(value, float) else None)


def earlier_statement(facts):
    """A statement read before the line's earlier statements have run: they change what it reads."""
    found = readings(facts)
    if found is None:
        return
    stmts, before, unsigned, after, _ = found
    target = facts.target()
    runs = [run(stmts[:k + 1], before, None, unsigned, after) for k in range(len(stmts))]
    last = max((k for k in range(len(stmts)) if wrote(runs[k], target)), default=0)
    if last == 0:
        return
    alone = run(stmts[last:last + 1], before, None, unsigned, after)
    if alone is None or not wrote(alone, target):
        return
    earlier = [stmts[k].text for k in range(last) if any(p in alone.reads for p in runs[k].writes)]
    value = written_value(alone, target, facts)
    if earlier and value is not MISSING and value != facts.value:
        yield facts.candidate(value, "earlier_more" if len(earlier) > 1 else "earlier", " and ".join(earlier), stmts[last].text)


def pointer_reads(facts):
    """A pointer's position or address written where the value it points at was asked, or an element of another array."""
    if facts.kind == "pointer":
        return
    found = readings(facts)
    modes = ["deref_address", "deref_position"]
    if found is not None:
        modes += [("other_array", key) for key in found[1].arrays]
    for mode, value, (what, e) in misreadings(facts, modes):
        ptr = e["ptr"]
        at = "%s[%d] = %s" % (ptr.array, ptr.position, e["real"])
        e["pointer"] = e["pointer"][1:-1].strip() if e["pointer"].startswith("(") and e["pointer"].endswith(")") else e["pointer"]
        if what == "address":
            words = ("address", e["text"], e["pointer"], at)
        elif what == "position":
            words = ("position", e["text"], e["pointer"], at, ptr.position)
            if value == ptr.position:  # the position alone, which a learner may write as tab+3 too
                value = {"array": ptr.array, "position": ptr.position}
                yield facts.candidate(value, *words, kind="pointer")
                continue
        else:
            words = ("other_array", e["text"], e["pointer"], at, ptr.array, e["other"], ptr.position)
        yield facts.candidate(value, *words)


def pointer_places(facts):
    """A pointer's position: the value there written for it, the wrong array, bytes for elements, the wrong start,
    one element off."""
    points = facts.value
    if facts.kind != "pointer" or not isinstance(points, dict) or points.get("position") is None:
        return
    name, array, position = facts.name, points["array"], points["position"]
    record_state = facts.walk.state(facts.at, None)
    info = record_state.info.get((points.get("frame"), array))
    size = info[0] if info else None

    def moved(to):
        out = dict(points, position=to)
        if points.get("address") and size:
            out["address"] = "0x%x" % (int(points["address"], 16) + (to - position) * size)
        return out

    elements = record_state.arrays.get((points.get("frame"), array))
    if elements is not None and 0 <= position < len(elements) and elements[position] != position:
        yield facts.candidate(elements[position], "value_for_position", name, said("pointer", points),
                              said(info[3], elements[position]), array, position, kind=info[3])
    for key in record_state.info:
        if key[1] != array and record_state.info[key][0] == size:
            yield facts.candidate({"array": key[1], "position": position}, "wrong_array", name, array, key[1])
    old = facts.before if isinstance(facts.before, dict) and facts.before.get("array") == array else None
    if size and size > 1 and position:
        yield facts.candidate(moved(position * size), "bytes", name, elements_of(position), array, position * size, size)
    if size and size > 1 and old is not None and old.get("position") not in (None, position):
        by = position - old["position"]
        yield facts.candidate(moved(old["position"] + by * size), "bytes_moved", by * size, elements_of(by), size,
                              old["position"], position)
    if old is not None and old.get("position") not in (None, 0, position):
        by = position - old["position"]
        yield facts.candidate(moved(by), "wrong_start", array, name, "%+d" % by, old["position"], position)
    inside = elements is not None and 0 <= position < len(elements)
    for off in (1, -1):
        yield facts.candidate(moved(position + off), "off_by_one", name, position, " (%s[%d])" % (array, position) if inside else "")


def elements_of(n):
    return "%d element%s" % (n, "" if abs(n) == 1 else "s")


def char_codes(facts):
    """A char read as its digit, or a digit written as its character."""
    value = facts.value
    if facts.kind != "char" or not isinstance(value, int):
        return
    if 48 <= value <= 57:
        yield facts.candidate(value - 48, "char_code", facts.name, chr(value), value, value - 48)
    elif 0 <= value <= 9:
        yield facts.candidate(value + 48, "digit_code", facts.name, value, value + 48)


def wraps(facts):
    """A value written as if the variable had no width: it differs from the kept one by a turn of 2^bits."""
    value = facts.value
    if facts.kind not in ("int", "char") or not isinstance(value, int) or isinstance(value, bool) or not facts.size:
        return
    bits = 8 * facts.size
    if abs(value) < 2 ** (bits - 2):  # far from either end: no one turn of the width is a plausible slip
        return
    for other in (value - 2 ** bits, value + 2 ** bits):
        if -2 ** bits <= other < 2 ** bits:
            yield facts.candidate(other, "wraps", facts.name, bits, other, value)


def too_early(facts):
    """A value the variable takes only at a later step: changed too early."""
    later = facts.walk.next_change(facts)
    if later is None:
        return
    at, value = later
    record = facts.walk.steps[at]
    yield facts.candidate(value, "later", facts.name, facts.said(value), answers.label(record), record["line"],
                          answers.label(facts.record), facts.said(facts.value))


RULES = (increments, not_yet_updated, operators, earlier_statement, pointer_reads, pointer_places, char_codes, wraps, too_early)


def candidates(facts):
    """Every rule's candidates for the cell, in the rules' order, each value once and none that is the right one."""
    seen, out = set(), []
    if records.is_kept(facts.var):
        return out  # a large array's record keeps a few of its elements: no misreading of it can be told
    right = (facts.kind, repr(slim(facts.value)))
    for rule in RULES:
        for found in rule(facts):
            key = (found.kind, repr(found.value))
            if key == right or key in seen:
                continue
            seen.add(key)
            out.append(found)
    return out


def hint(facts, text):
    """The line of the first candidate the learner's text matches, or None."""
    if facts is None:
        return None
    for found in candidates(facts):
        if found.matches(text):
            return found.text
    if facts.whole_array and isinstance(facts.value, list):
        # no whole value explains it: the first wrong element that one explains
        parts = [p.strip() for p in re.split(r"[,;]", answers.plain(text))]
        flat = flatten(facts.value)
        for k, part in enumerate(parts if len(parts) == len(flat) else ()):
            one = Facts(facts.walk, facts.at, facts.depth, facts.var, [k])
            if part not in answers.UNKNOWN_MARKS and not Candidate(one.kind, flat[k], "").matches(part):
                return hint(one, part)
    return None


def explain(verdict, facts, text):
    """Gives a wrong verdict the misconception that explains the learner's text, when a rule does."""
    if not verdict.right:
        verdict.hint = hint(facts, text)
    return verdict
