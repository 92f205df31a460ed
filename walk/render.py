"""Turns a walk into the table a learner would fill in by hand."""

import os
import shutil

import records
import process

UNSET = "\u2014"  # an em dash: not yet set
CELL = 4
# An array longer than LONG_ARRAY is shown by its first and last EDGE elements, those the step
# changed (CHANGES_SHOWN at most) and how many it leaves out: 100,000 columns help no one.
LONG_ARRAY = 16
EDGE = 3
CHANGES_SHOWN = 8
GAP = "\u2026"  # the column, or the slot, that stands for the elements left out


class Marks:
    """How a changed value stands out: highlighted on a terminal, starred in plain text."""

    def __init__(self, color):
        self.color = color

    def __call__(self, text, width, changed):
        if not changed:
            return text.rjust(width) + " "
        if self.color:
            return "\x1b[1;33m" + text.rjust(width) + "\x1b[0m "
        return text.rjust(width) + "*"

    def legend(self):
        return "highlighted: what the step changed" if self.color else "*: what the step changed"


def shorter(path):
    relative = os.path.relpath(path)
    return path if relative.startswith("..") else relative


def source_text(text):
    # The table shows code; comments stay in the source and the JSON.
    return text.split("//", 1)[0].rstrip()


def label(rec):
    return str(rec["step"]) if rec["sub"] is None else "%d.%d" % (rec["step"], rec["sub"])


STATUS = {"exit": 0, "signal": process.PROGRAM_FAULTED}
CUT_STATUS = {"timeout": process.CUT_BY_TIMEOUT, "max-steps": process.STEP_LIMIT}


def status(walk):
    end = walk.get("end", {})
    if end.get("kind") == "cut":
        return CUT_STATUS.get(end.get("by"), process.CUT_BY_TIMEOUT)
    return STATUS.get(end.get("kind", "exit"), 0)


def main_values(rec):
    frames = rec.get("frames") or []
    return frames[0]["values"] if frames and frames[0]["function"] == "main" else []


def scalar_text(kind, value):
    if value is None:
        return UNSET
    if kind == "bool":
        return "true" if value else "false"
    if kind == "char":
        return "'%s'" % chr(value) if 32 <= value < 127 else str(value)
    if kind == "float":
        return "%g" % value
    return str(value)


def pointer_text(points, arrays):
    """A pointer by where it points: its position when main has one array, else array[position]."""
    if points is None:
        return UNSET
    if points.get("null"):
        return "null"
    if points.get("array") is None:
        return points["address"]
    if arrays == [(points["frame"], points["array"])]:
        return str(points["position"])
    return "%s[%d]" % (points["array"], points["position"])


def element_count(value):
    count = 1
    for n in value["dims"]:
        count *= n
    return count


def columns_of(count):
    """The positions of an array that have a column of their own, GAP where the rest stand."""
    if count <= LONG_ARRAY:
        return list(range(count))
    return list(range(EDGE)) + [GAP] + list(range(count - EDGE, count))


def index_text(value, k):
    dims = value["dims"]
    return "[%d][%d]" % divmod(k, dims[1]) if len(dims) == 2 else "[%d]" % k


def cells(value, arrays):
    """((key, element), label, text) of each column a value of main fills."""
    key = (value["name"], value["declared"])
    if value["kind"] == "array":
        flat = None if value["value"] is None else records.flat(value["value"])
        count = element_count(value)
        out = []
        for k in columns_of(count):
            if k == GAP:
                out.append(((key, GAP), "%s%d more%s" % (GAP, count - 2 * EDGE, GAP), GAP))
                continue
            label = value["name"] + index_text(value, k) if k == 0 else index_text(value, k)
            out.append(((key, k), label, UNSET if flat is None else scalar_text(value["element"], flat[k])))
        return out
    if value["kind"] == "pointer":
        return [((key, None), value["name"], pointer_text(value["value"], arrays))]
    if value["kind"] == "other":
        return [((key, None), value["name"], UNSET if value["value"] is None else str(value["value"]))]
    return [((key, None), value["name"], scalar_text(value["kind"], value["value"]))]


def row_cells(rec):
    """{column key: text} and [(column key, label)] of a step's main values."""
    values = main_values(rec)
    arrays = [("main", v["name"]) for v in values if v["kind"] == "array"]
    got, labels = {}, []
    for value in values:
        for key, label, text in cells(value, arrays):
            got[key] = text
            labels.append((key, label))
    return got, labels


def starred(rec, marks):
    """The column keys of main's values that the step changed (marks: records.changes), as the page marks them."""
    frames = rec.get("frames") or []
    out = set()
    if frames and frames[0]["function"] == "main":
        for key, value in records.variable_keys(frames[0], 0):
            mark = marks.get(key)
            column = (value["name"], value["declared"])
            if mark is True:
                out.add((column, None))
            elif mark:
                out.update((column, k) for k in mark)
    return out


def columns(steps, widths=None):
    """Every column any step fills, in declaration order; and into widths, if given, each one's
    widest text."""
    seen = {}
    for rec in steps:
        got, labels = row_cells(rec)
        for key, label in labels:
            seen.setdefault(key, label)
            if widths is not None:
                widths[key] = max(widths.get(key, 0), len(got[key]))
    return sorted(seen.items(), key=lambda item: (item[0][0][1] or 0, column_order(item[0][1])))


def column_order(k):
    """Where a column stands among its value's: the value's own first, then its elements, the gap after the first few."""
    return -1 if k is None else EDGE - 0.5 if k == GAP else k


def unshown_changes(rec, marks):
    """"name[k] = value" of each element of a long array of main that the step changed and that has no
    column, CHANGES_SHOWN at most, then how many more."""
    frames = rec.get("frames") or []
    if not frames or frames[0]["function"] != "main":
        return []
    out, more = [], 0
    for key, value in records.variable_keys(frames[0], 0):
        mark = marks.get(key)
        if value["kind"] != "array" or not isinstance(mark, set) or value["value"] is None:
            continue
        count = element_count(value)
        if count <= LONG_ARRAY:
            continue
        flat = records.flat(value["value"])
        hidden = sorted(k for k in mark if EDGE <= k < count - EDGE)
        for k in hidden:
            if len(out) < CHANGES_SHOWN:
                out.append("%s%s = %s" % (value["name"], index_text(value, k), scalar_text(value["element"], flat[k])))
            else:
                more += 1
    if more:
        out.append("and %d more" % more)
    return out


def picture(rec, indent, marks=None):
    """Each array drawn as slots, with the pointers that stand in or next to it; slots outside it are empty.
    Of a long array, the slots drawn are its first and last few, those the step changed (marks:
    records.changes) and those a pointer stands in."""
    lines = []
    frames = rec.get("frames") or []
    foo = rec.get("foo")
    for depth, frame in enumerate(frames):
        for array in frame["values"]:
            if array["kind"] != "array" or array["value"] is None or (array["value"] and isinstance(array["value"][0], list)):
                continue
            cursors = []
            for holder in frames:
                for value in holder["values"]:
                    points = value["value"] if value["kind"] == "pointer" else None
                    if not points or points.get("array") != array["name"] or points.get("frame") != frame["function"]:
                        continue
                    if holder["function"] == "main":
                        cursors.append((points["position"], "%s = %s" % (value["name"], points["address"])))
                    else:
                        cursors.append((points["position"], "%s's %s" % (holder["function"], value["name"])))
                        if foo is not None and holder is frames[-1] and value["name"] == "tab" and foo.get("i") is not None:
                            cursors.append((points["position"] + foo["i"], "foo's tab + i"))
            changed = set()
            for key, value in records.variable_keys(frame, depth):
                if value is array and isinstance((marks or {}).get(key), set):
                    changed = marks[key]
            lines.extend(slots(array, cursors, indent, changed))
    return lines


def drawn_positions(count, changed, places):
    """The positions of an array drawn as slots, GAP for each run left out: all of a short
    array; of a long one its ends, the first CHANGES_SHOWN it changed and those pointed at."""
    if count <= LONG_ARRAY:
        inside = list(range(count))
    else:
        inside = sorted(set(range(EDGE)) | set(range(count - EDGE, count)) | set(sorted(changed)[:CHANGES_SHOWN])
                        | {p for p in places if 0 <= p < count})
    out = list(range(min([0] + places), 0))  # empty slots before the array, to a cursor there
    for k in inside:
        if out and out[-1] != GAP and 0 <= out[-1] < k - 1:
            out.append(GAP)
        out.append(k)
    return out + list(range(count, max([count - 1] + places) + 1))


def slots(array, cursors, indent, changed=()):
    tab = array["value"]
    places = [p for p, _ in cursors]
    drawn = drawn_positions(len(tab), changed, places)
    texts = {p: scalar_text(array["element"], tab[p]) for p in drawn if p != GAP and 0 <= p < len(tab)}
    cell = max([CELL] + [len(t) for t in texts.values()])
    row, at = "", {}
    for k, p in enumerate(drawn):
        if p == GAP:
            left_out = drawn[k + 1] - drawn[k - 1] - 1
            row += " %s%d more%s " % (GAP, left_out, GAP)
            continue
        at[p] = len(row)
        row += "[" + (texts[p].rjust(cell) if p in texts else " " * cell) + "]"
    lines = [" " * indent + row]
    for place, name in cursors:
        column = indent + at[place] + cell // 2 + 1
        lines.append(" " * column + "^ " + name + " (position %d)" % place)
    return lines


def table(walk, color, width=None):
    """The walk as a table, one column a value; as a list of what each step changed where the
    table would not fit the terminal's width (width, else the terminal's or COLUMNS)."""
    mark = Marks(color)
    steps = walk["steps"]
    # each step's texts are made again as its row is drawn: a long walk keeps none of them
    widest = {}
    cols = columns(steps, widest)
    # a column is as wide as its widest value and its name; the first column's label, tab[0],
    # may stand out to the left, as the table has always drawn it
    # (and a space more than its widest value: the mark of the cell before stands there)
    first = cols[0][0] if cols else None
    widths = {key: max(CELL, 0 if key == first and key[1] == 0 else len(label), widest[key] + 1) for key, label in cols}
    head = "step   " + "".join(label.rjust(widths[key] + 1) for key, label in cols) + "   line"
    width = width or shutil.get_terminal_size().columns
    listing = len(head) > width
    out = [
        "%s, stepped line by line by %s %s in %s" % (shorter(walk["source"]), walk["debugger"], walk.get("debugger_version", ""), shorter(walk["program"])),
        "(%s; %s: not yet set)" % (mark.legend(), UNSET) if not listing else
        "(too many values for a table %d wide: under each step, what it changed; %s: not yet set)" % (width, UNSET),
        "",
        "step   line  source" if listing else head + "  source",
    ]
    previous = None
    labels = full_labels(cols)
    for rec in steps:
        now = row_cells(rec)[0]
        row = label(rec).rjust(4) + "   "
        changed = []
        marks = records.changes(rec, previous)
        stars = starred(rec, marks)
        for key, _ in cols:
            text = now.get(key, "")
            moved = key in stars and text not in ("", UNSET)
            if listing:
                if moved:
                    changed.append("%s = %s" % (labels[key], text))
            else:
                row += mark(text, widths[key], moved)
        row += ("%4d  %s" if listing else "  %4d  %s") % (rec["line"], source_text(rec["text"]))
        foo = rec.get("foo")
        if foo is not None and "about_to_triple" in foo and rec.get("sub") is not None:
            row += "   " + describe_foo(foo)
        elif rec.get("sub") is not None and len(rec.get("frames") or []) > 1:
            row += "   " + describe_frame(rec["frames"][-1])
        elif len(rec.get("frames") or []) > 1:
            # a step of main that stopped inside a call: a fault
            row += "   " + " ".join(described_frames(rec)[1:])
        if rec.get("left_out") and rec.get("sub") is not None:
            # the innermost frame of a deep stack
            row += "   " + left_out_text(rec["left_out"])
        if rec.get("read") == "before":
            row += "   [as the line begins: this build leaves main with it]"
        out.append(row)
        unshown = unshown_changes(rec, marks)
        if listing:
            changed += unshown
        elif unshown:
            out.append("       changed: " + ", ".join(unshown))
        if changed:
            out.append("       " + ", ".join(changed))
        out.extend("       ! " + fault["text"] for fault in rec.get("faults") or ())
        out.extend(picture(rec, 7, marks))
        previous = rec
    out.append("")
    out.extend(ending(walk))
    return "\n".join(out)


def full_labels(cols):
    """Each column's name in full: tab[3], not [3]."""
    out, name = {}, None
    for key, text in cols:
        if key[1] is None or key[1] == 0:
            name = key[0][0]
        out[key] = text if key[1] is None or text.startswith(name) else name + text
    return out


def frames_text(count):
    return "1 frame" if count == 1 else "%d frames" % count


def left_out_text(left_out):
    return "[\u2026 %s left out \u2026]" % frames_text(left_out["frames"])


def described_frames(rec):
    """Each frame of the step described, main's first, with the frames a deep stack left out where they lie."""
    out = [describe_frame(f) for f in rec["frames"]]
    if rec.get("left_out"):
        out.insert(rec["left_out"]["at"], left_out_text(rec["left_out"]))
    return out


def describe_frame(frame):
    arrays = [(frame["function"], v["name"]) for v in frame["values"] if v["kind"] == "array"]
    parts = []
    for value in frame["values"]:
        if value["kind"] == "array":
            shown = UNSET if value["value"] is None else "{%s}" % ", ".join(
                str(value["value"][k]) if k != GAP else "%s%d more%s" % (GAP, len(value["value"]) - 2 * EDGE, GAP)
                for k in columns_of(len(value["value"])))
        elif value["kind"] == "pointer":
            points = value["value"]
            shown = UNSET if points is None else pointer_text(points, arrays) if points.get("array") is None or points.get("null") \
                else "%s's %s, position %d" % (points["frame"], points["array"], points["position"])
        else:
            shown = scalar_text(value["kind"], value["value"]) if value["kind"] != "other" else str(value["value"])
        parts.append("%s = %s" % (value["name"], shown))
    return "[%s: %s]" % (frame["function"], ", ".join(parts))


def ending(walk):
    end = walk.get("end", {"kind": "exit", "status": walk.get("exit_status")})
    if end["kind"] == "cut":
        return [cut_line(walk, end)]
    if end["kind"] == "signal":
        return [fault_line(walk, end)]
    code = end.get("status")
    if end.get("line") is not None:
        return ["the process exited with status %s during line %d: main never returned."
                % ("unknown" if code is None else code, end["line"])]
    return ["main returned; the process exited with status %s." % ("unknown" if code is None else code)]


def cut_line(walk, end):
    """Where the walk was cut short, and what gives it the rest."""
    steps = walk["steps"]
    text = "cut at step %s after %g s" % (label(steps[-1]) if steps else 0, end.get("seconds") or 0)
    if end.get("by") == "timeout":
        return text + ": the walk took longer than its --timeout; give it a longer --timeout to see the rest"
    if end.get("by") == "max-steps":
        return text + (": the walk reached its --max-steps %d before main returned; give a larger --max-steps if the "
                       "program is meant to run that long" % walk.get("max_steps", len(steps)))
    return text + "."


SIGNALS = {
    "SIGSEGV": "an access to memory the program may not touch",
    "SIGBUS": "an access the memory cannot serve",
    "SIGFPE": "an arithmetic fault, such as an integer division by zero",
    "SIGABRT": "the program aborting itself (abort, or a failed assert)",
    "SIGILL": "an instruction the processor does not know",
    "SIGTRAP": "a trap the program raised; without a debugger it ends the program",
}
# a signal the table does not name: the program has no handler for it, and its own action ends the program
UNHANDLED = "a signal the program has no handler for, whose own action ends the program"


def fault_line(walk, end):
    last = walk["steps"][-1] if walk["steps"] else None
    signal = end.get("signal") or "a signal"
    where = "in %s" % end["function"] if end.get("function") else "at an address of no function of the program"
    if end.get("line"):
        where += " at line %d" % end["line"]
    text = "step %s (line %s) ended in %s %s" % (last["step"] if last else "?", last["line"] if last else "?", signal, where)
    if signal in SIGNALS:
        text += ": " + SIGNALS[signal]
    elif end.get("signal"):
        text += ": " + UNHANDLED
    if end.get("address") is not None:
        text += "; the address it names is %s: %s" % (end["address"], end.get("lives") or "nothing of the program's")
    overwritten = {f["lives"] for rec in walk["steps"] for f in rec.get("faults") or () if (f.get("lives") or "").endswith("'s return address")}
    if end.get("function") and "%s's return address" % end["function"] in overwritten:
        text += "; %s's return address had been overwritten (marked above), so it could not return" % end["function"]
    return text + ". The walk ends here; the program was stopped."


def describe_foo(foo):
    text = "[foo: tab = position %d, n = %d, i = %s" % (foo["tab"]["position"], foo["n"], UNSET if foo["i"] is None else foo["i"])
    target = foo["about_to_triple"]
    if target is not None:
        text += "; next it triples tab[%d] = %d" % (target["position"], target["value"])
    return text + "]"
