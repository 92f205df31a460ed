"""Turns a walk into the table a learner would fill in by hand."""

import os
import shutil

import records
import process

UNSET = "\u2014"  # an em dash: not yet set
CELL = 4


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


def cells(value, arrays):
    """((key, element), label, text) of each column a value of main fills."""
    key = (value["name"], value["declared"])
    if value["kind"] == "array":
        dims = value["dims"]
        flat = value["value"]
        if flat is not None and len(dims) == 2:
            flat = [x for row in flat for x in row]
        count = 1
        for n in dims:
            count *= n
        out = []
        for k in range(count):
            index = "[%d][%d]" % divmod(k, dims[1]) if len(dims) == 2 else "[%d]" % k
            label = value["name"] + index if k == 0 else index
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


def starred(rec, previous):
    """The column keys of main's values that the step changed, as the page marks them."""
    marks = records.changes(rec, previous)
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
    return sorted(seen.items(), key=lambda item: (item[0][0][1] or 0, -1 if item[0][1] is None else item[0][1]))


def picture(rec, indent):
    """Each array drawn as slots, with the pointers that stand in or next to it; slots outside it are empty."""
    lines = []
    frames = rec.get("frames") or []
    foo = rec.get("foo")
    for frame in frames:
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
            lines.extend(slots(array, cursors, indent))
    return lines


def slots(array, cursors, indent):
    tab = array["value"]
    texts = [scalar_text(array["element"], v) for v in tab]
    cell = max([CELL] + [len(t) for t in texts])
    places = [p for p, _ in cursors]
    low, high = min([0] + places), max([len(tab) - 1] + places)
    row = "".join("[" + (texts[p].rjust(cell) if 0 <= p < len(tab) else " " * cell) + "]" for p in range(low, high + 1))
    lines = [" " * indent + row]
    for place, name in cursors:
        column = indent + (place - low) * (cell + 2) + cell // 2 + 1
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
        stars = starred(rec, previous)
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
        if changed:
            out.append("       " + ", ".join(changed))
        out.extend("       ! " + fault["text"] for fault in rec.get("faults") or ())
        out.extend(picture(rec, 7))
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
            shown = UNSET if value["value"] is None else "{%s}" % ", ".join(str(x) for x in value["value"])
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
