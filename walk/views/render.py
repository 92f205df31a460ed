"""Turns a walk into the table a learner would fill in by hand."""

import os
import re
import shutil

from walk.model import expressions
from walk.system import files, process
from walk.model import records
from walk.model.records import CHANGES_SHOWN, EDGE, GAP, LEFT_OUT, LONG_ARRAY, UNSET, drawn_positions, label, main_values, scalar_text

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
    """A path as the table names it: relative when below the working folder, and harmless to a terminal."""
    relative = os.path.relpath(path)
    return files.shown(path if relative.startswith("..") else relative)


def stepped_by(walk):
    """How the walk was stepped, and in what: "gdb 13.1 in build/debug/main", or for a learner's
    own file, the build that each of its walks names alike, "gdb 13.1, built by g++ (build 1a2b...)"."""
    by = ("%s %s" % (walk["debugger"], walk.get("debugger_version", ""))).rstrip()
    if walk.get("program") is None and walk.get("build"):
        return "%s, built by %s (build %s)" % (by, walk["build"]["compiler"], walk["build"]["id"])
    return "%s in %s" % (by, shorter(walk["program"]))


def source_text(text):
    # The table shows code; comments stay in the source and the JSON.
    return text.split("//", 1)[0].rstrip()


STATUS = {"exit": 0, "signal": process.PROGRAM_FAULTED, "exec": process.PROGRAM_LEFT, "debugger": process.PROGRAM_LEFT}
CUT_STATUS = {"timeout": process.CUT_BY_TIMEOUT, "max-steps": process.STEP_LIMIT}


def status(walk):
    end = walk.get("end", {})
    if end.get("kind") == "cut":
        return CUT_STATUS.get(end.get("by"), process.CUT_BY_TIMEOUT)
    return STATUS.get(end.get("kind", "exit"), 0)


def pointer_text(points, arrays):
    """A pointer by where it points: its position when main has one array, else array[position]."""
    return records.pointer_text(points, "table", arrays)


def leaves_of(value):
    return records.ArrayLeaves(value) if value["kind"] == "array" else records.leaves(value)


def leaf_text(kind, leaf, arrays=None):
    if leaf is LEFT_OUT:
        return "?"  # no element the walk draws is one its record left out: they are what it keeps
    return records.pointer_text(leaf, "table", arrays) if kind == "pointer" else scalar_text(kind, leaf)


def columns_of(count):
    """The places of an array's leaves that have a column of their own, GAP where the rest stand."""
    if count <= LONG_ARRAY:
        return list(range(count))
    return list(range(EDGE)) + [GAP] + list(range(count - EDGE, count))


def cells(value, arrays):
    """((key, leaf), label, text) of each column a value of main fills: an array's and a struct's a
    leaf each (tab[0], pt.x), any other's one; of a long array, its first and last few (columns_of)."""
    key = (value["name"], value["declared"])
    if value["kind"] in ("array", "struct"):
        leaves = leaves_of(value)
        out = []
        for k in columns_of(len(leaves)) if value["kind"] == "array" else range(len(leaves)):
            if k == GAP:
                out.append(((key, GAP), "%s%d more%s" % (GAP, len(leaves) - 2 * EDGE, GAP), GAP))
                continue
            path, kind, leaf = leaves[k]
            # an array's columns after the first are headed by their index alone
            heading = value["name"] + path if k == 0 or value["kind"] != "array" else path
            out.append(((key, k), heading, leaf_text(kind, leaf, arrays)))
        return out
    if value["kind"] in ("vector", "string"):
        shown = records.text_of(value) if value["kind"] == "string" and value["value"] is not None else None
        return [((key, None), value["name"], shown or records.value_text(value))]
    return [((key, None), value["name"], records.value_text(value, arrays=arrays))]


GLOBALS = 10 ** 9  # the globals' columns stand after main's
HEAP = 2 * 10 ** 9  # and the heap's blocks after them, in the order they were made
FREED = "freed"  # each cell of a block once it is freed


def shown_blocks(rec):
    """The heap's blocks that have columns: all but a container's buffer, which the container shows, one
    no typed pointer reaches, whose bytes its slots show, and one too large to record whole, whose slots
    show the elements its record keeps."""
    return [r for r in records.regions(rec) if r.get("kind") == "heap" and not r.get("owner") and not r.get("untyped")
            and not any(records.is_kept(v) for v in r["values"])]


def column_place(holder):
    """Where a holder's columns stand among the table's: main's by their lines, then the globals', then the heap's."""
    if holder.get("kind") == "globals":
        return GLOBALS
    if holder.get("kind") == "heap":
        return HEAP + int(holder["id"].split("#")[1]) * 10 ** 6
    return 0


def row_cells(rec):
    """{column key: text} and [(column key, label)] of a step's main values, then its globals and statics,
    then the heap's blocks (#1.val, #2[0]): a freed block's cells say so."""
    values = main_values(rec)
    arrays = [("main", v["name"]) for v in values if v["kind"] == "array"]
    got, labels = {}, []
    shared = [dict(v, declared=GLOBALS + (v["declared"] or 0)) for r in records.regions(rec) if r.get("kind") == "globals"
              for v in r["values"]]
    for value in values + shared:
        for key, label, text in cells(value, arrays):
            got[key] = text
            labels.append((key, label))
    for block in shown_blocks(rec):
        for value in block["values"]:
            for key, label, text in cells(dict(value, declared=column_place(block)), arrays):
                got[key] = FREED if block.get("freed") and text != GAP else text
                labels.append((key, label))
    return got, labels


def starred(rec, marks):
    """The column keys of main's values that the step changed (marks: records.changes), as the page marks them."""
    frames = records.frames(rec)
    out = set()
    shown = {id(b) for b in shown_blocks(rec)}
    shared = [(depth, h) for depth, h in enumerate(records.holders(rec)) if h.get("kind") == "globals" or id(h) in shown]
    for depth, holder in ([(0, frames[0])] if frames and frames[0]["function"] == "main" else []) + shared:
        for key, value in records.keys(holder, depth):
            mark = marks.get(key)
            place = column_place(holder)
            column = (value["name"], place if holder.get("kind") == "heap" else place + (value["declared"] or 0))
            if mark is True or mark and value["kind"] in ("vector", "string"):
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
    """Where a column stands among its value's: the value's own first, then its leaves, the gap after the first few."""
    return -1 if k is None else EDGE - 0.5 if k == GAP else k


def unshown_changes(rec, marks):
    """"name[k] = value" of each leaf of a long array of main, or of the globals, that the step changed
    and that has no column, CHANGES_SHOWN at most, then how many more."""
    frames = records.frames(rec)
    holders = [(0, frames[0])] if frames and frames[0]["function"] == "main" else []
    holders += [(depth, h) for depth, h in enumerate(records.holders(rec)) if h.get("kind") == "globals"]
    out, more = [], 0
    for key, value in [pair for depth, holder in holders for pair in records.keys(holder, depth)]:
        mark = marks.get(key)
        if value["kind"] != "array" or not isinstance(mark, set) or value["value"] is None:
            continue
        leaves = leaves_of(value)
        if len(leaves) <= LONG_ARRAY:
            continue
        inside = sorted(k for k in mark if EDGE <= k < len(leaves) - EDGE)
        for k in inside:
            if len(out) < CHANGES_SHOWN:
                path, kind, leaf = leaves[k]
                out.append("%s%s = %s" % (value["name"], path, leaf_text(kind, leaf)))
            else:
                more += 1
        if records.is_kept(value):
            # of a large array the record lists the first it changed, and counts them all
            more += value.get("changes", 0) - len(mark)
    if more:
        out.append("and %d more" % more)
    return out


def left_out_lines(rec, told):
    """What the records of the step's large arrays leave out, and why: a line each, at the first step that
    shows it (told: the arrays already told of)."""
    out = []
    for holder in records.holders(rec):
        for value in holder["values"]:
            text = records.left_out_text(value)
            key = (records.owner(holder), value["name"], value.get("address"))
            if text is not None and key not in told:
                told.add(key)
                out.append(text)
    return out


def picture(rec, indent, marks=None):
    """Each one-dimensional array, heap block and container drawn as slots, with the pointers that stand
    in or next to it; slots outside it are empty. A char array's text stands beside it. Of a long one,
    the slots drawn are its first and last few, those the step changed (marks: records.changes) and
    those a pointer stands in."""
    lines = []
    holders = records.holders(rec)
    for depth, holder in enumerate(holders):
        changed = {id(value): mark for key, value in records.keys(holder, depth)
                   for mark in [(marks or {}).get(key)] if isinstance(mark, set)}
        arrays = [(array, changed.get(id(array), ())) for array in holder["values"]]
        # a struct's array members drawn as its arrays are, named by their path (p.name)
        arrays += [(member, ()) for value in holder["values"] for member in members_drawn(value)]
        for array, mark in arrays:
            if array["kind"] not in ("array", "vector") or array["value"] is None or array.get("element") == "struct" \
                    or len(records.dims(array)) > 1 or (array["value"] and isinstance(array["value"][0], list)):
                continue
            cursors = []
            for other in holders:
                for value in other["values"]:
                    points = value["value"] if value["kind"] == "pointer" else None
                    if not points or points.get("array") != array["name"] or points.get("region") not in (None, holder.get("id")) \
                            or points.get("frame") != holder.get("function"):
                        continue
                    if other.get("function") == "main":
                        cursors.append((points["position"], "%s = %s" % (value["name"], points["address"])))
                    else:
                        cursors.append((points["position"], "%s's %s" % (records.title(other), value["name"])))
            lines.extend(slots(array, cursors, indent, holder, mark))
    return lines


def members_drawn(value):
    """The array members a value's slots show: a struct's, and those of an array of structs' elements
    that hold anything yet (a long array's first few of them)."""
    if value["value"] is None:
        return []
    if value["kind"] == "struct":
        return list(array_members(value["name"], value, value["value"]))
    if value["kind"] == "array" and value.get("element") == "struct" and len(records.dims(value)) == 1 \
            and isinstance(value["value"], list):
        held = [m for k, element in enumerate(value["value"])
                for m in array_members("%s[%d]" % (value["name"], k), value, element)
                if any(x is not None for x in records.flatten(m["value"]))]
        return held[:records.CHANGES_SHOWN]
    return []


def array_members(name, shape, value):
    """A struct's one-dimensional array members (nested ones too) as arrays of their own, named
    p.name: a C string or a run of marks kept in a struct drawn as one on its own is."""
    for field in shape.get("fields") or []:
        held = value.get(field["name"]) if isinstance(value, dict) else None
        path = name + "." + field["name"]
        if field["kind"] == "struct" and held is not None:
            yield from array_members(path, field, held)
        elif field["kind"] == "array" and isinstance(held, list):
            yield dict(field, name=path, value=held, member=True)


def slots(array, cursors, indent, holder, changed=()):
    total = records.count(array) if array["kind"] == "array" else len(array["value"])
    places = [p for p, _ in cursors]
    drawn = drawn_positions(total, changed, places)
    leaves = leaves_of(array) if array["kind"] == "array" else None
    texts = {p: leaf_text(array["element"], leaves[p][2] if leaves is not None else array["value"][p])
             for p in drawn if p != GAP and 0 <= p < total}
    cell = max([CELL] + [len(t) for t in texts.values()])
    row, at = "", {}
    for k, p in enumerate(drawn):
        if p == GAP:
            row += " %s%d more%s " % (GAP, drawn[k + 1] - drawn[k - 1] - 1, GAP)
            continue
        at[p] = len(row)
        row += "[" + (texts[p].rjust(cell) if p in texts else " " * cell) + "]"
    text = records.text_of(array)
    about = [text] if text else []
    if array.get("member"):
        about = [array["name"] + (": " + text if text else "")]  # its path says whose: no block's label
    elif holder.get("kind") == "heap":
        about.insert(0, "%s: %s" % (array["name"], holder.get("label")))
    if array["kind"] == "vector":
        about.insert(0, "%s: length %d%s" % (array["name"], array.get("length") or 0,
                                            "" if array.get("capacity") is None else ", capacity %d" % array["capacity"]))
    lines = [" " * indent + row + ("  " + "; ".join(about) if about else "")]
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
        "%s, stepped line by line by %s" % (shorter(walk["source"]), stepped_by(walk)),
        "(%s; %s: not yet set)" % (mark.legend(), UNSET) if not listing else
        "(too many values for a table %d wide: under each step, what it changed; %s: not yet set)" % (width, UNSET),
        "",
        "step   line  source" if listing else head + "  source",
    ]
    previous = None
    told = set()  # the large arrays whose line of what their records leave out has been shown
    labels = full_labels(cols)
    cut_at = first_cut(steps)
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
        if rec.get("sub") is not None and len(rec.get("frames") or []) > 1:
            row += "   " + describe_frame(rec["frames"][-1], expressions.reaches(rec, walk.get("lines")))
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
        bound_before = {v["name"] for v in main_values(previous or {}) if v.get("refers")}
        out.extend("       %s \u2192 %s" % (v["name"], v["refers"]["path"]) for v in main_values(rec)
                   if v.get("refers") and v["refers"].get("path") and v["name"] not in bound_before)
        out.extend("       " + text for text in records.links_text(rec))
        out.extend("       " + text for text in records.returns(rec))
        out.extend("       ! " + fault["text"] for fault in rec.get("faults") or ())
        out.extend(console_lines(rec.get("console"), rec["line"], cut_note(walk, rec, cut_at)))
        out.extend("       " + text for text in left_out_lines(rec, told))
        out.extend(picture(rec, 7, marks))
        previous = rec
    out.append("")
    ends = records.heap_at_end_text(walk)
    if ends:
        out.extend(ends + [""])
    console = walk.get("console") or {}
    if console.get("at_end"):
        out.extend(console_lines(console["at_end"], None, cut_note(walk, None, cut_at)))
    out.extend(ending(walk))
    return "\n".join(out)


# The program's output on a terminal: a control character would act on the learner's own.
CONTROL = re.compile("[\x00-\x08\x0b-\x1f\x7f-\x9f]")


def shown_text(text):
    return CONTROL.sub("\ufffd", text.replace("\r\n", "\n"))


def console_lines(console, line, note):
    """Under a step: what the program wrote (> ), what it read (< ), and a read that got the end of input."""
    if not console:
        return []
    out = []
    for prefix, text in (("> ", console.get("output")), ("< ", console.get("input"))):
        if text:
            out.extend("       " + prefix + part for part in shown_text(text.removesuffix("\n")).split("\n"))
    if note:
        out.append("       " + note)
    if console.get("end_of_input"):
        out.append("       %s read from standard input and got end of input" % ("line %d" % line if line else "the program"))
    return out


def first_cut(steps):
    """The label of the step where the program's output was first cut, None if none was."""
    return next((label(r) for r in steps if (r.get("console") or {}).get("cut")), None)


def cut_note(walk, rec, first):
    """The one line that says how much output was cut, under the step where the cut began (first: first_cut);
    rec None for what came after the last step."""
    steps = walk["steps"]
    console = walk.get("console") or {}
    # under the step where the cut began, or, when it began after the last, at the end
    if (None if rec is None else label(rec)) != first or first is None and not (console.get("at_end") or {}).get("cut"):
        return None
    cut = console.get("cut")
    if cut is None:  # a walk cut short: the steps it kept say what was cut
        cut = sum((r.get("console") or {}).get("cut", 0) for r in steps)
    limit = console.get("limit")
    kept = "its first %s" % size_text(limit) if limit is not None else "what fits its bound"
    return "> [\u2026 %s of output cut here and after: the walk keeps %s (--output-limit)]" % (size_text(cut), kept)


def size_text(count):
    for unit, size in (("MiB", 1 << 20), ("KiB", 1 << 10)):
        if count >= size:
            return "%.1f %s" % (count / size, unit) if count % size else "%d %s" % (count // size, unit)
    return "1 byte" if count == 1 else "%d bytes" % count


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


def describe_frame(holder, reached=()):
    """A frame in one line, and what the line it stands at reaches through its pointers:
    [foo: tab = main's tab, position 0, n = 3, i = 0; next tab[i] is main's tab[0] = 1]."""
    text = records.describe_frame(holder)
    if not reached:
        return text
    return text[:-1] + "; next " + ", ".join("%s is %s%s = %s" % (expression, whose(place.region, holder), place.path,
                                                                  scalar_text(place.shape["kind"], place.value))
                                              for expression, place in reached) + "]"


def whose(region, holder):
    """main's, for what lies in another frame than the one described; nothing for its own."""
    if region == holder.get("id"):
        return ""
    return region.split("#", 1)[0] + "'s " if not region.startswith(("heap#", "literal#", "globals")) else ""


def ending(walk):
    end = walk.get("end", {"kind": "exit", "status": walk.get("exit_status")})
    if end["kind"] == "cut":
        return [cut_line(walk, end)]
    if end["kind"] == "signal" and end.get("killed"):
        return [during(end, "the process was killed by %s" % (end.get("signal") or "a signal"))]
    if end["kind"] == "signal":
        return [fault_line(walk, end)]
    if end["kind"] == "exec":
        ran = " ".join(shell_word(word) for word in end["ran"]) if end.get("ran") else "another program"
        return [during(end, "the process replaced the program with %s (exec)" % ran) + " The walk does not step what it runs."]
    if end["kind"] == "debugger":
        return [debugger_line(walk, end)]
    code = end.get("status")
    if end.get("line") is not None:
        return ["the process exited with status %s during line %d: main never returned."
                % ("unknown" if code is None else code, end["line"])]
    return ["main returned; the process exited with status %s." % ("unknown" if code is None else code)]


def during(end, what):
    """How the process ended, or left the program, during main's line or after main returned."""
    if end.get("line") is not None:
        return "%s during line %d: main never returned." % (what, end["line"])
    return "main returned; %s." % what


def shell_word(word):
    """A word of a command line as a shell takes it; a control character shown as the replacement character."""
    word = ANY_CONTROL.sub("\ufffd", word)
    return word if word and SHELL_PLAIN.fullmatch(word) else "'%s'" % word.replace("'", "'\\''")


ANY_CONTROL = re.compile("[\x00-\x1f\x7f-\x9f]")
SHELL_PLAIN = re.compile(r"[\w@%+=:,./-]+")


def debugger_line(walk, end):
    """A signal the program sent to the debugger that runs it: stopped as it was sent, or told after."""
    debugger = walk.get("debugger") or "the debugger"
    last = walk["steps"][-1] if walk["steps"] else None
    where = stopped_where(end)
    head = "step %s (line %s)" % (last["step"], last["line"]) if last else "before main's first step"
    signal = end.get("signal") or "a signal"
    if not end.get("sent"):
        return ("%s: the program sends %s to %s, the debugger that runs it, %s; the walk stopped it before the signal left, "
                "and ends here." % (head, signal, debugger, where))
    if end.get("ended"):
        # told only as the debugger lost the program: what ended it, it does not say
        return during(end, "%s, the debugger that ran the program, ended, not by the walk's doing, and lost the program"
                      % debugger) + " The walk ends here."
    return ("%s: %s, the debugger that runs the program, was sent %s, not by the walk, and stopped the program %s; the "
            "program never had that signal. The walk ends here; the program was stopped." % (head, debugger, signal, where))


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


def stopped_where(end):
    """Where the program stood as the walk ended: its function and line, placed in its own code."""
    where = "in %s" % end["function"] if end.get("function") else "at an address of no function of the program"
    if end.get("line"):
        where += " at line %d" % end["line"]
    if end.get("in_library"):
        where = where + ", inside library code it called" if end.get("function") else "in library code"
    return where


def fault_line(walk, end):
    last = walk["steps"][-1] if walk["steps"] else None
    signal = end.get("signal") or "a signal"
    where = stopped_where(end)
    text = "step %s (line %s) ended in %s %s" % (last["step"] if last else "?", last["line"] if last else "?", signal, where)
    if signal in SIGNALS:
        text += ": " + SIGNALS[signal]
    elif end.get("signal"):
        text += ": " + UNHANDLED
    if end.get("address") is not None:
        text += "; the address it names is %s: %s" % (end["address"], end.get("lives") or "nothing of the program's")
    overwritten = {f["lives"] for rec in walk["steps"] for f in rec.get("faults") or ()
                   if isinstance(f, dict) and (f.get("lives") or "").endswith("'s return address")}  # a fault may be its text alone
    if end.get("function") and "%s's return address" % end["function"] in overwritten:
        text += "; %s's return address had been overwritten (marked above), so it could not return" % end["function"]
    return text + ". The walk ends here; the program was stopped."
