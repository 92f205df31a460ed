"""The one reader of a walk's records that every view uses: the table, --check, the quiz, the page's
data and the pictures.

A record (the JSON core writes, "format": 2) holds a step's frames and its other regions (globals,
heap blocks, string literals), each with its values. This module knows how to name a step, find a
value by the name a learner writes, list the leaves of a struct or an array, tell what a step
changed, and write a value or a pointer in each view's words.
"""

import bisect
import itertools
import re

# A place in an array of rows, after the array's name: [1][2].
ROWS = re.compile(r"(?:\[[0-9]+\]){2,}")
# The version of every JSON document the walk writes (the walk, a check, a quiz, a class): raised when
# a field changes meaning or goes (docs/records.md). 2 holds frames and regions only, each value in its
# frame or region; 3 holds a heap block's single object as that object (#4, a struct's members #4.val),
# the step's linked structures (links) and the walk's blocks still allocated at its end (heap_at_end).
FORMAT = 3

UNSET = "\u2014"  # an em dash: not yet set
GONE = " (dangling)"  # after a pointer whose target's lifetime has ended
NO_ARRAY = "{address} (no array here)"  # a pointer the page counts in no array
COMPOSITE = ("array", "struct", "vector", "string")
# An array longer than LONG_ARRAY is shown by its first and last EDGE elements, the first
# CHANGES_SHOWN the step changed and how many it leaves out: the table, the page and a frame's
# line alike.
LONG_ARRAY = 64
EDGE = 3
CHANGES_SHOWN = 8


class LeftOut:
    """An element a large array's record left out (its "kept" lists the positions it holds)."""

    def __repr__(self):
        return "LEFT_OUT"


LEFT_OUT = LeftOut()


def label(record):
    """A step's name: 4, or 3.2 for the second stop inside a routine main's step 3 called."""
    return str(record["step"]) if record.get("sub") is None else "%d.%d" % (record["step"], record["sub"])


def frames(record):
    return record.get("frames") or []


def regions(record):
    """The step's regions besides its frames: globals, heap blocks, string literals."""
    return record.get("regions") or []


def holders(record):
    """Every frame, then every other region: what the page and the pictures draw, one box each."""
    return frames(record) + regions(record)


def owner(holder):
    """Whose values a holder keeps: a frame's function, or a region's id."""
    return holder.get("function") or holder.get("id")


def title(holder):
    """How a frame or a region is headed: its function, or its label."""
    return holder.get("function") or holder.get("label") or holder.get("id") or ""


def main_values(record):
    found = frames(record)
    return found[0]["values"] if found and found[0]["function"] == "main" else []


def values(record):
    """{name: value record} of the step, as a learner names them: the innermost frame's names hiding the
    outer ones', then the globals and statics, then the heap's blocks by their numbers (#1)."""
    found = {}
    for region in regions(record):
        if region.get("kind") in ("globals", "heap"):
            for value in region["values"]:
                found[value["name"]] = value
    for name, (_, value) in statics(record).items():
        found.setdefault(name, value)
    for frame in frames(record):
        for value in frame["values"]:
            found[value["name"]] = value
    return found


def statics(record):
    """{name: (globals region, value record)} of the static locals by their own names (calls, for bump's
    calls): the routine that stands innermost's first, then the first of each name. A variable of that
    name hides them."""
    found = {}
    inner = [f.get("function") for f in reversed(frames(record))]
    for region in regions(record):
        if region.get("kind") != "globals":
            continue
        for value in region["values"]:
            function, _, name = value["name"].rpartition("'s ")
            if function:
                found.setdefault(name, []).append((inner.index(function) if function in inner else len(inner), region, value))
    return {name: min(each, key=lambda e: e[0])[1:] for name, each in found.items()}


def keys(holder, depth):
    """One key a value of a frame or region: its depth, whose it is, its name (and which of that
    name), and its address."""
    seen = {}
    whose = owner(holder)
    for value in holder["values"]:
        seen[value["name"]] = seen.get(value["name"], 0) + 1
        yield (depth, whose, value["name"], seen[value["name"]], value.get("address")), value


def keyed(record):
    """[(depth, holder, [(key, value record)])] of every frame and region of the step."""
    return [(depth, holder, list(keys(holder, depth))) for depth, holder in enumerate(holders(record))]


def flatten(value):
    """A value's leaves in order: an array's elements, rows by columns; a struct's members, nested ones in place."""
    if isinstance(value, list):
        if not any(map(isinstance, value, itertools.repeat((list, dict)))):  # looked at in C
            return list(value)  # an array of one dimension of scalars: flat already
        return [x for item in value for x in flatten(item)]
    if isinstance(value, dict) and not is_pointee(value):
        return [x for item in value.values() for x in flatten(item)]
    return [value]


def is_pointee(value):
    return isinstance(value, dict) and "address" in value and "position" in value


def count(value):
    """The number of an array's elements (a container's too)."""
    if value.get("kind") in ("vector", "string"):
        return len(value.get("value") or [])
    total = 1
    for n in value.get("dims") or [len(value.get("value") or [])]:
        total *= n
    return total


def dims(value):
    return value.get("dims") or [len(value.get("value") or [])]


def is_kept(value):
    """Whether the record keeps a few elements of the array alone (a large one's: its "kept" positions)."""
    return "kept" in value


def element_at(value, k):
    """The array's kth element, rows by columns: a leaf, or a struct's {member: value}; None not yet set;
    LEFT_OUT where the record keeps it not."""
    if value.get("value") is None:
        return None
    if is_kept(value):
        at = bisect.bisect_left(value["kept"], k)
        return value["value"][at] if at < len(value["kept"]) and value["kept"][at] == k else LEFT_OUT
    flat_ = flat_elements(value["value"], {"kind": value.get("element") or "int"}, count(value)) \
        if value.get("element") == "struct" else flatten(value["value"])
    return flat_[k] if 0 <= k < len(flat_) else LEFT_OUT


class ArrayLeaves:
    """leaves(value) of an array, each made as it is asked for: of a long array a view wants a few at each
    step, not all 100,000; of one whose record keeps a few, those, LEFT_OUT for the rest."""

    def __init__(self, value):
        self.dims = dims(value)
        self.element = {"kind": value.get("element") or "int", "fields": value.get("fields")}
        self.per = max(len(list(walk_leaves(self.element, None))), 1)
        self.size = count(value)
        self.kept = dict(zip(value["kept"], value["value"] or [])) if is_kept(value) else None
        self.flat = None
        if value["value"] is not None and self.kept is None:
            self.flat = flat_elements(value["value"], self.element, self.size)
        self.unset = value["value"] is None

    def __len__(self):
        return self.size * self.per

    def __getitem__(self, place):
        k, j = divmod(place, self.per)
        index = index_of(self.dims, k)
        if self.unset:
            item = None
        elif self.kept is not None:
            item = self.kept.get(k, LEFT_OUT)
        else:
            item = self.flat[k]
        if self.element["kind"] != "struct":
            return index, self.element["kind"], item
        path, kind, leaf = list(walk_leaves(self.element, None if item is LEFT_OUT else item, index))[j]
        return path, kind, LEFT_OUT if item is LEFT_OUT else leaf


def left_out_text(value):
    """The one line that says what a large array's record left out, and why; None for one kept whole."""
    left = value.get("left_out")
    if not is_kept(value) or not left or value.get("value") is None:
        return None
    return "%s: %d of its %d elements left out: %s" % (value["name"], left["elements"], count(value), left["why"])


def drawn_positions(total, changed, places):
    """The positions of an array drawn as slots, GAP for each run left out: all of a short array; of a
    long one its ends, the first CHANGES_SHOWN it changed and those pointed at (places); and empty slots
    outside it, to a pointer there. The table's and the pictures' slots alike."""
    if total <= LONG_ARRAY:
        inside = list(range(total))
    else:
        inside = sorted(set(range(EDGE)) | set(range(total - EDGE, total)) | set(sorted(changed)[:CHANGES_SHOWN])
                        | {p for p in places if 0 <= p < total})
    out = list(range(min([0] + places), 0))  # empty slots before the array, to a cursor there
    for k in inside:
        if out and out[-1] != GAP and 0 <= out[-1] < k - 1:
            out.append(GAP)
        out.append(k)
    return out + list(range(total, max([total - 1] + places) + 1))


GAP = "\u2026"  # the slot, or the column, that stands for the elements left out between those drawn


def index_of(dims_, k):
    """The index text of the kth element, rows by columns: [1][2]."""
    index = []
    for n in reversed(dims_):
        index.insert(0, k % n)
        k //= n
    return "".join("[%d]" % i for i in index)


def leaves(value):
    """(path after the name, kind, leaf value) of each scalar or pointer of a value, in flatten's order:
    ("", int, 3) for a scalar, ("[2]", ...) for an array, (".x", ...) for a struct, ("[1].qty", ...)."""
    kind = value["kind"]
    if kind not in COMPOSITE:
        return [("", kind, value["value"])]
    return list(walk_leaves(value, value.get("value")))


def walk_leaves(shape, value, prefix=""):
    kind = shape["kind"]
    if kind in ("array", "vector", "string"):
        element = {"kind": shape.get("element") or "int", "fields": shape.get("fields")}
        size = count(shape) if kind == "array" else len(value or [])
        flat = flat_elements(value, element, size)
        for k in range(size):
            index = index_of(dims(shape), k) if kind == "array" else "[%d]" % k
            yield from walk_leaves(element, flat[k], prefix + index)
    elif kind == "struct":
        for field in shape.get("fields") or []:
            yield from walk_leaves(field, None if value is None else value.get(field["name"]), prefix + "." + field["name"])
    else:
        yield prefix, kind, value


def flat_elements(value, element, size):
    """An array's elements in order, rows by columns, each a leaf or a struct's {member: value}."""
    if value is None:
        return [None] * size
    if element["kind"] == "struct":
        out = []
        stack = list(value)
        while stack:
            item = stack.pop(0)
            if isinstance(item, list):
                stack = item + stack
            else:
                out.append(item)
        return out
    return flatten(value)


# -- what a step changed ------------------------------------------------------------

def changes(record, previous):
    """{key: True, or the set of the places of a composite's leaves} of what the step changed: what the
    walk marked, from the storage it read at each step, or, for a record that holds no marks, what
    differs from the step before (a variable that appears set counts as changed). The table, the page
    and the pictures all mark these."""
    before = {}
    if previous is not None:
        for _, _, pairs in keyed(previous):
            before.update((key, value["value"]) for key, value in pairs)
    out = {}
    for _, _, pairs in keyed(record):
        for key, value in pairs:
            if "changed" in value:
                mark = value["changed"]
                if value["kind"] in COMPOSITE:
                    if mark:
                        out[key] = set(mark)
                elif mark:
                    out[key] = True
                continue
            old, new = before.get(key), value["value"]
            if old == new:
                continue
            if value["kind"] in COMPOSITE and new is not None:
                old_flat = flatten(old) if old is not None else None
                new_flat = flatten(new)
                if old_flat is not None and len(old_flat) == len(new_flat):
                    out[key] = {k for k, (a, b) in enumerate(zip(old_flat, new_flat)) if a != b}
                else:
                    out[key] = set(range(len(new_flat)))
            else:
                out[key] = True
    return out


# -- a value's text, in each view's words --------------------------------------------

def scalar_text(kind, value, style="table"):
    """A scalar as the table writes it ('a' for a char, or its code), or as the page and the
    pictures do (style "page": 'a' 97)."""
    if value is None:
        return UNSET
    if kind == "bool":
        return "true" if value else "false"
    if kind == "char" and isinstance(value, int):
        if style == "page":
            return "'%s' %d" % (chr(value), value) if 32 <= value < 127 else str(value)
        return "'%s'" % chr(value) if 32 <= value < 127 else str(value)
    if kind == "float" and isinstance(value, float):
        return "%g" % value
    return str(value)


def text_of(value):
    """A char array's or a string's text up to its first NUL, None for anything else."""
    if value.get("kind") == "string" or value.get("kind") == "array" and value.get("element") == "char" \
            and len(dims(value)) == 1 and not is_kept(value):
        codes = value.get("value")
        if not codes:
            return None
        chars = []
        for code in codes:
            if code is None:
                return None  # a char before the NUL not yet set; those after it may be none (as the page's script reads it)
            if code == 0:
                break
            chars.append(chr(code) if 32 <= code < 127 else "\\x%02x" % (code & 0xFF))
        else:
            if value.get("kind") != "string":
                return None  # no NUL: no string
        return '"%s"' % "".join(chars)
    return None


def pointer_text(points, style="table", arrays=None):
    """Where a pointer points, as the table writes it (its position when the frame has one array,
    else tab[2]; &x for a whole object), or as the page and the pictures do (style "page": tab+2)."""
    if points is None:
        return UNSET
    if points.get("null"):
        return "null"
    gone = GONE if points.get("dangling") else ""
    name = shown_array(points)
    if (points.get("region") or "").startswith("literal#") and points.get("position") == 0:
        return name  # a char pointer at a string literal's start is that string: "kot"
    if in_rows(points):
        return points["path"] + gone  # in an array of rows, by its row and column: m[1][2]
    if name is not None and points.get("position") is not None:
        if style == "page":
            return "%s%s%s" % (name, "%+d" % points["position"] if points["position"] else "", gone)
        if arrays is not None and arrays == [(points.get("frame"), points["array"])] and not gone:
            return str(points["position"])
        return "%s[%d]%s" % (name, points["position"], gone)
    if points.get("path"):
        # a heap block's object is named by its number, as the pointer that reaches it names it: #4, #4.val
        return "%s%s%s" % ("" if points["path"].startswith("#") else "&", points["path"], gone)
    if style == "page":
        return NO_ARRAY.format(address=points.get("address"))
    return points["address"] + gone


def shown_array(points):
    """The name of the array a pointer counts in: a container's for its buffer (v), the block's for a buffer
    the container has left (#1), so that the old and the new buffer never share one."""
    return points.get("owner") if points.get("owner") and not points.get("dangling") else points.get("array")


def in_rows(points):
    """Whether a pointer stands inside an array of rows, where its place is a row and a column, not a count."""
    name, path = points.get("array"), points.get("path") or ""
    return bool(name) and path.startswith(name) and ROWS.fullmatch(path[len(name):]) is not None


def value_text(value, style="table", arrays=None):
    """A whole value's text: a scalar, a pointer, {1, -3} for a struct, a list of elements."""
    kind = value["kind"]
    if value["value"] is None:
        return UNSET
    if kind == "pointer":
        return pointer_text(value["value"], style, arrays)
    if kind == "other":
        return str(value["value"])
    if kind in COMPOSITE:
        return composite_text(value, value["value"], style)
    return scalar_text(kind, value["value"], style)


def composite_text(shape, value, style):
    if value is None:
        return UNSET
    kind = shape["kind"]
    if kind == "struct":
        return "{%s}" % ", ".join(composite_text(f, value.get(f["name"]), style) for f in shape.get("fields") or [])
    if kind == "array" and is_kept(shape):
        # the elements kept, with a gap for each run left out
        element = {"kind": shape.get("element") or "int", "fields": shape.get("fields")}
        parts, last = [], -1
        for k, x in zip(shape["kept"], value):
            if k > last + 1:
                parts.append(GAP)
            parts.append(composite_text(element, x, style))
            last = k
        if last < count(shape) - 1:
            parts.append(GAP)
        return "{%s}" % ", ".join(parts)
    if kind in ("array", "vector", "string"):
        element = {"kind": shape.get("element") or "int", "fields": shape.get("fields")}
        size = count(shape) if kind == "array" else len(value)
        return "{%s}" % ", ".join(composite_text(element, x, style) for x in flat_elements(value, element, size))
    if kind == "pointer":
        return pointer_text(value, style)
    return scalar_text(kind, value, style)


def returned_text(entry, style="table"):
    """What a routine returned, as its step says it: sum returned 6, make returned {1, -3}."""
    if entry.get("value") is None:
        return "%s returned a value the walk does not show: %s" % (entry["function"], entry.get("not_shown") or "unknown")
    return "%s returned %s" % (entry["function"], value_text(entry["value"], style))


def returns(record):
    """The texts of what the routines that returned during the step returned."""
    return [returned_text(entry) for entry in record.get("returns") or ()]


def links_text(record):
    """The step's linked structures as a learner draws them: head → #1 {val 10} → #2 {val 20} → null."""
    return [line["text"] for line in record.get("links") or ()]


def heap_at_end_text(walk):
    """The blocks the program never freed, each with the line that made it and what still reached it at
    main's last step; none when it freed them all."""
    blocks = walk.get("heap_at_end") or []
    if not blocks:
        return []
    out = ["never freed (%d block%s):" % (len(blocks), "" if len(blocks) == 1 else "s")]
    for block in blocks:
        made = "%s, line %s" % (block.get("made"), block["line"]) if block.get("line") else block.get("made")
        if block.get("reached_from"):
            out.append("  %s (%s), which %s still reached at main's last step" % (block["block"], made, block["reached_from"]))
        else:
            out.append("  %s (%s), which nothing reached at main's last step: lost" % (block["block"], made))
    return out


def describe_frame(holder):
    """[foo: tab = main's tab, position 0, n = 3, i = —]: a frame in one line."""
    arrays = [(holder.get("function"), v["name"]) for v in holder["values"] if v["kind"] == "array"]
    parts = []
    for value in holder["values"]:
        points = value["value"] if value["kind"] == "pointer" else None
        if value["kind"] == "array" and value["value"] is not None and value.get("element") != "struct":
            total = count(value)
            if total > LONG_ARRAY:  # its ends, and how many lie between
                elements = [element_at(value, k) for k in range(EDGE)] + ["\u2026%d more\u2026" % (total - 2 * EDGE)] \
                    + [element_at(value, k) for k in range(total - EDGE, total)]
            else:
                elements = flatten(value["value"])
            shown = "{%s}" % ", ".join(str(x) for x in elements)
        elif points and points.get("array") and points.get("position") is not None and not points.get("null"):
            name = shown_array(points)
            shown = "%s, position %d" % ("%s's %s" % (points["frame"], name) if points.get("frame") else name, points["position"])
        else:
            shown = value_text(value, arrays=arrays)
        parts.append("%s = %s" % (value["name"], shown))
    return "[%s: %s]" % (title(holder), ", ".join(parts))


# the names the page, the pictures and the table first shared this reader by
flat = flatten
variable_keys = keys
