"""Turns a walk into the table a learner would fill in by hand."""

import os

UNSET = "\u2014"  # an em dash: not yet set
MAIN_INTS = ("b", "c", "d", "e")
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


def position(cursor):
    return None if cursor is None else cursor["position"]


def source_text(text):
    # The table shows code; comments stay in the source and the JSON.
    return text.split("//", 1)[0].rstrip()


def label(rec):
    return str(rec["step"]) if rec["sub"] is None else "%d.%d" % (rec["step"], rec["sub"])


def picture(rec, indent):
    """The table drawn as slots, with the cursors marked; slots outside it are empty."""
    tab = rec["tab"]
    cursors = []
    if rec["wsk"] is not None:
        cursors.append((rec["wsk"]["position"], "wsk = %s" % rec["wsk"]["address"]))
    foo = rec.get("foo")
    if foo is not None:
        cursors.append((foo["tab"]["position"], "foo's tab"))
        if foo["i"] is not None:
            cursors.append((foo["tab"]["position"] + foo["i"], "foo's tab + i"))
    if tab is None:
        return []
    places = [p for p, _ in cursors]
    low, high = min([0] + places), max([len(tab) - 1] + places)
    slots = "".join(
        "[%*d]" % (CELL, tab[p]) if 0 <= p < len(tab) else "[" + " " * CELL + "]" for p in range(low, high + 1)
    )
    lines = [" " * indent + slots]
    for place, name in cursors:
        column = indent + (place - low) * (CELL + 2) + CELL // 2 + 1
        lines.append(" " * column + "^ " + name + " (position %d)" % place)
    return lines


def table(walk, color):
    mark = Marks(color)
    steps = walk["steps"]
    head = "step   " + "".join(("tab[%d]" % k if k == 0 else "[%d]" % k).rjust(CELL + 1) for k in range(6))
    head += "  wsk" + "".join(name.rjust(CELL + 1) for name in MAIN_INTS) + "   line  source"
    out = [
        "%s, stepped line by line by %s %s in %s" % (shorter(walk["source"]), walk["debugger"], walk.get("debugger_version", ""), shorter(walk["program"])),
        "(%s; %s: not yet set)" % (mark.legend(), UNSET),
        "",
        head,
    ]
    before = None
    for rec in steps:
        row = label(rec).rjust(4) + "   "
        for k in range(6):
            value = None if rec["tab"] is None else rec["tab"][k]
            was = None if before is None or before["tab"] is None else before["tab"][k]
            row += mark(UNSET if value is None else str(value), CELL, value != was)
        where = position(rec["wsk"])
        row += mark(UNSET if where is None else str(where), CELL, before is None and where is not None or before is not None and where != position(before["wsk"]))
        for name in MAIN_INTS:
            value = rec[name]
            row += mark(UNSET if value is None else str(value), CELL, value != (None if before is None else before[name]))
        row += "  %4d  %s" % (rec["line"], source_text(rec["text"]))
        if rec.get("foo"):
            row += "   " + describe_foo(rec["foo"])
        if rec.get("read") == "before":
            row += "   [as the line begins: this build leaves main with it]"
        out.append(row)
        out.extend(picture(rec, 7))
        before = rec
    status = walk.get("exit_status")
    out.append("")
    out.append("main returned; the process exited with status %s." % ("unknown" if status is None else status))
    return "\n".join(out)


def describe_foo(foo):
    text = "[foo: tab = position %d, n = %d, i = %s" % (foo["tab"]["position"], foo["n"], UNSET if foo["i"] is None else foo["i"])
    target = foo["about_to_triple"]
    if target is not None:
        text += "; next it triples tab[%d] = %d" % (target["position"], target["value"])
    return text + "]"
