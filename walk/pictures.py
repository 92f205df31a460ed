"""One standalone SVG picture a step, for slides: the frames and arrows as on the page, the line that ran as a caption.

The geometry is worked out here rather than by a browser, so a picture needs
no script and looks the same in any viewer.
"""

import os
from xml.sax.saxutils import escape, quoteattr

import files
import page
import records
from render import UNSET, frames_text

CELL_W, CELL_H = 56, 32  # one element's box
POINTER_W = 84
INDEX_H = 16  # the index above a box
ROW_GAP = 20  # between one variable's boxes and the next's
NAME_W = 70
PAD = 16
FRAME_TITLE = 26
CHAR_W = 8.0  # of the 12-13px monospace text, near enough to size the picture
GHOSTS_SHOWN = 6
STYLE = """
text { font-family: "DejaVu Sans Mono", monospace; font-size: 13px; fill: #1b1b1b; }
.caption { font-size: 14px; font-weight: bold; }
.code { font-size: 12px; }
.fault { fill: #8a1c00; }
.name { font-weight: bold; text-anchor: end; }
.idx { font-size: 11px; fill: #5d5d5d; text-anchor: middle; }
.val { text-anchor: middle; }
.ghosttext { font-size: 10px; fill: #5d5d5d; text-anchor: middle; }
.frame { fill: none; stroke: #8a8a8a; }
.box { fill: #fff; stroke: #1b1b1b; stroke-width: 2; }
.box.unset { stroke-dasharray: 5 3; fill: #f0f0f0; }
.box.changed { fill: #fff1b8; stroke: #a66f00; stroke-width: 3; }
.box.ghost { fill: none; stroke: #8a8a8a; stroke-dasharray: 5 3; }
.box.ghost.target { stroke: #17408b; }
.star { fill: #a66f00; font-size: 12px; }
.box.fault, .box.ghost.fault { stroke: #8a1c00; stroke-width: 3; }
.flag { fill: #8a1c00; font-size: 11px; }
.arrow { fill: none; stroke: #17408b; stroke-width: 2; }
.arrow.changed { stroke-width: 3.5; }
.head { fill: #17408b; }
.dot { fill: #17408b; }
"""


def scalar_text(kind, value):
    return records.scalar_text(kind, value, "page")


def pointer_text(points):
    """As the page writes it: the array and the position counted from its start."""
    return records.pointer_text(points, "page")


def short(text, width=9):
    """What fits a dashed box; the whole of it is in the box's title."""
    return text if len(text) <= width else text[:width - 1] + "\u2026"


def element_label(dims, k):
    index = []
    for n in reversed(dims):
        index.insert(0, k % n)
        k //= n
    return "".join("[%d]" % i for i in index)


def count(value):
    return records.dims(value), records.count(value)


def address(text):
    return None if text is None else int(text, 16)


def target(points, frames):
    """(depth, array value record) that the pointer's position counts in, or None."""
    if not points or points.get("null") or points.get("array") is None or points.get("position") is None:
        return None
    found = None
    for depth, frame in enumerate(frames):
        if points.get("frame") and frame.get("function") != points["frame"]:
            continue
        for value in frame["values"]:
            if value["kind"] != "array" or value["name"] != points["array"]:
                continue
            _, total = count(value)
            base = address(value.get("address"))
            if base is not None and points.get("address") and total:
                if base + value["size"] // total * points["position"] != address(points["address"]):
                    continue
            found = (depth, value)
    return found


def what_lies(at, frames, array):
    for frame in frames:
        for value in frame["values"]:
            base = address(value.get("address"))
            if value is array or base is None or not value.get("size"):
                continue
            if base <= at < base + value["size"]:
                if value["kind"] == "array":
                    dims, total = count(value)
                    return "%s's %s%s" % (records.title(frame), value["name"], element_label(dims, (at - base) // (value["size"] // total)))
                return "%s's %s" % (records.title(frame), value["name"])
    return None


def ghosts(total, wanted):
    low = [p for p in wanted if p < 0]
    high = [p for p in wanted if p >= total]
    before = after = []
    if low:
        lo = min(low)
        before = list(range(lo, 0)) if -lo <= GHOSTS_SHOWN else [lo, "gap"]
    if high:
        hi = max(high)
        after = list(range(total, hi + 1)) if hi - total < GHOSTS_SHOWN else ["gap", hi]
    return before, after


class Picture:
    def __init__(self):
        self.parts = []
        self.boxes = {}  # ref -> (x, y, w, h)
        self.width = 0

    def add(self, text):
        self.parts.append(text)

    def text(self, x, y, content, cls, **attrs):
        extra = "".join(" %s=%s" % (k.replace("_", "-"), quoteattr(str(v))) for k, v in attrs.items())
        self.add('<text x="%g" y="%g" class="%s"%s>%s</text>' % (x, y, cls, extra, escape(content)))
        self.width = max(self.width, x + len(content) * CHAR_W / (2 if "val" in cls or "idx" in cls else 1))

    def box(self, ref, x, y, w, h, classes, label):
        self.boxes[ref] = (x, y, w, h)
        self.add('<rect x="%g" y="%g" width="%g" height="%g" class="%s" data-ref=%s><title>%s</title></rect>'
                 % (x, y, w, h, " ".join(["box"] + classes), quoteattr(ref), escape(label)))
        self.width = max(self.width, x + w)


def draw(record, previous, caption):
    pic = Picture()
    changed = records.changes(record, previous)
    frames = records.holders(record)
    y = PAD + 16
    pic.text(PAD, y, caption[0], "caption")
    y += 20
    pic.text(PAD, y, caption[1], "code")
    for note in caption[2:]:
        y += 18
        pic.text(PAD, y, note, "fault")
    y += 22
    wanted, arrows = {}, []
    for depth, frame in enumerate(frames):
        for key, value in records.keys(frame, depth):
            if value["kind"] != "pointer":
                continue
            found = target(value["value"], frames)
            if found is not None:
                wanted.setdefault(id(found[1]), []).append(value["value"]["position"])
                arrows.append(("%d:%s" % (depth, value["name"]), found, value["value"]["position"], key in changed))
    faulty = {}  # (id of the array's record, position) -> the fault
    for found in map(page.fault, record.get("faults") or []):
        arrays = [v for frame in frames for v in frame["values"] if v["kind"] == "array" and v["name"] == found.get("array")]
        for position in found.get("positions", []) if arrays else []:
            faulty[(id(arrays[-1]), position)] = found
            wanted.setdefault(id(arrays[-1]), []).append(position)
    said = []
    left_out = record.get("left_out")
    for depth, frame in enumerate(frames):
        if left_out and depth == left_out["at"]:
            y = gap_between_frames(pic, y, left_out["frames"], said)
        top = y
        y += FRAME_TITLE
        title = records.title(frame) + ("" if frame.get("line") is None else " \u00b7 stands at line %d" % frame["line"])
        pic.text(PAD + 10, top + 18, title, "caption")
        for key, value in records.keys(frame, depth):
            name, kind = value["name"], value["kind"]
            ref = "%d:%s" % (depth, name)
            mark = changed.get(key)
            y += INDEX_H if kind == "array" else 0  # room for the indices above an array's boxes
            pic.text(PAD + NAME_W, y + CELL_H / 2 + 5, name, "name")
            x0 = PAD + NAME_W + 10
            if kind == "array":
                dims, total = count(value)
                per_row = dims[-1] if len(dims) > 1 else max(total, 1)
                rows = [list(range(k, min(k + per_row, total))) for k in range(0, max(total, 1), per_row)] or [[]]
                before, after = ghosts(total, wanted.get(id(value), []))
                rows[0] = before + rows[0]
                rows[-1] = rows[-1] + after
                elements = records.flat(value["value"]) if value["value"] is not None else None
                base = address(value.get("address"))
                size = value["size"] // total if total else 0
                for r, positions in enumerate(rows):
                    for c, k in enumerate(positions):
                        x = x0 + c * CELL_W
                        if k == "gap":
                            pic.text(x + CELL_W / 2, y + CELL_H / 2 + 5, "\u2026", "val")
                            continue
                        if k < 0 or k >= total:
                            at = None if base is None else base + size * k
                            bad = faulty.get((id(value), k))
                            lies = bad["lives"] if bad and bad.get("lives") else None if at is None else what_lies(at, frames, value)
                            pointed = k in wanted.get(id(value), [])
                            pic.text(x + CELL_W / 2, y - 4, str(k), "idx")
                            pic.box("ghost:%d:%s:%d" % (depth, name, k), x, y, CELL_W, CELL_H,
                                    ["ghost"] + (["target"] if pointed else []) + (["fault"] if bad else []),
                                    "position %d, outside %s: %s%s" % (k, name, lies + " lies there" if lies else "no variable the walk knows lies there",
                                                                      "; undefined behaviour: " + bad["text"] if bad else ""))
                            pic.text(x + CELL_W / 2, y + CELL_H / 2 + 4, short(lies) if lies else "outside", "ghosttext")
                            if bad:
                                pic.text(x + 3, y + 11, "\u26a0", "flag")
                            continue
                        element = None if elements is None else elements[k]
                        star = isinstance(mark, set) and k in mark
                        bad = faulty.get((id(value), k))
                        classes = (["unset"] if element is None else []) + (["changed"] if star else []) + (["fault"] if bad else [])
                        shown = scalar_text(value.get("element"), element)
                        pic.text(x + CELL_W / 2, y - 4, element_label(dims, k)[1:-1].replace("][", ","), "idx")
                        pic.box("%s:%d" % (ref, k), x, y, CELL_W, CELL_H, classes,
                                "%s%s = %s%s%s" % (name, element_label(dims, k), "not yet set" if element is None else shown, ", changed" if star else "",
                                                   "; undefined behaviour: " + bad["text"] if bad else ""))
                        if bad:
                            pic.text(x + 3, y + 11, "\u26a0", "flag")
                        pic.text(x + CELL_W / 2, y + CELL_H / 2 + 5, shown, "val")
                        if star:
                            pic.text(x + CELL_W - 8, y + 2, "\u2731", "star")
                    if r < len(rows) - 1:
                        y += CELL_H + INDEX_H
                said.append("%s = %s" % (name, "not yet set" if elements is None else ", ".join(scalar_text(value.get("element"), e) for e in elements)))
            else:
                shown = pointer_text(value["value"]) if kind == "pointer" else records.value_text(value, "page") \
                    if kind in records.COMPOSITE else scalar_text(kind, value["value"])
                width = max(POINTER_W if kind == "pointer" else CELL_W, len(shown) * CHAR_W + 24)
                classes = (["unset"] if value["value"] is None else []) + (["changed"] if mark else [])
                pic.box(ref, x0, y, width, CELL_H, classes, "%s = %s%s" % (name, "not yet set" if value["value"] is None else shown, ", changed" if mark else ""))
                if kind == "pointer" and value["value"] is not None and target(value["value"], frames):
                    pic.add('<circle cx="%g" cy="%g" r="3.5" class="dot"/>' % (x0 + 9, y + CELL_H / 2))
                pic.text(x0 + width / 2 + (5 if kind == "pointer" else 0), y + CELL_H / 2 + 5, shown, "val")
                if mark:
                    pic.text(x0 + width - 8, y + 2, "\u2731", "star")
                said.append("%s = %s" % (name, "not yet set" if value["value"] is None else shown))
            y += CELL_H + ROW_GAP
        pic.add('<rect x="%g" y="%g" width="@FRAMEW@" height="%g" class="frame" rx="4"/>' % (PAD, top, y - top - ROW_GAP + 12))
        y += 20
    if left_out and left_out["at"] >= len(frames):
        y = gap_between_frames(pic, y, left_out["frames"], said)
    for ref, (depth, array), position, moved in arrows:
        _, total = count(array)
        end = ("%d:%s:%d" % (depth, array["name"], position)) if 0 <= position < total else "ghost:%d:%s:%d" % (depth, array["name"], position)
        if ref not in pic.boxes or end not in pic.boxes:
            continue
        ax, ay, aw, ah = pic.boxes[ref]
        bx, by, bw, bh = pic.boxes[end]
        x1, y1 = ax + 9, ay + ah / 2  # from the pointer's dot
        x2 = bx + bw / 2
        below = by > y1
        y2 = by if below else by + bh
        bend = max(24, abs(y2 - y1) / 2)
        pic.add('<path d="M%g,%g C%g,%g %g,%g %g,%g" class="arrow%s" marker-end="url(#head)" data-from=%s data-to=%s/>'
                % (x1, y1, x1, y1 + (bend if below else -bend), x2, y2 + (-bend if below else bend), x2, y2,
                   " changed" if moved else "", quoteattr(ref), quoteattr(end)))
    width = int(pic.width + PAD * 2)
    height = int(y + PAD)
    body = "\n".join(pic.parts).replace("@FRAMEW@", str(width - 2 * PAD))
    return ('<?xml version="1.0" encoding="UTF-8"?>\n'
            '<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d" viewBox="0 0 %d %d" role="img">\n'
            "<title>%s</title>\n<desc>%s</desc>\n<style>%s</style>\n"
            '<defs><marker id="head" viewBox="0 0 10 10" refX="10" refY="5" markerWidth="7" markerHeight="7" '
            'orient="auto-start-reverse" markerUnits="userSpaceOnUse"><path d="M0,0 L10,5 L0,10 z" class="head"/></marker></defs>\n'
            '<rect width="100%%" height="100%%" fill="#fff"/>\n%s\n</svg>\n'
            % (width, height, width, height, escape(caption[0]), escape("; ".join(said)), STYLE, body))


def gap_between_frames(pic, y, count, said):
    """Where a deep stack left frames out: a line saying how many; the y below it."""
    pic.text(PAD + 10, y + 4, "\u2026 %s left out \u2026" % frames_text(count), "code")
    said.append("%s left out" % frames_text(count))
    return y + 24


def notes(record):
    out = ["\u26a0 undefined behaviour: %s" % page.fault(f)["text"] for f in record.get("faults") or []]
    stop = record.get("stop") or {}
    if stop.get("kind") == "signal":
        out.append("\u26a0 stopped by %s%s" % (stop.get("signal") or "a signal", " at " + stop["address"] if stop.get("address") else ""))
    return out


def filename(record, width):
    number = "%0*d" % (width, record["step"])
    return "step-%s.svg" % number if record.get("sub") is None else "step-%s.%d.svg" % (number, record["sub"])


def pictures(walk):
    """{file name: SVG text}, one a step."""
    steps = walk.get("steps") or []
    if steps and not all("frames" in r for r in steps):
        raise page.PageError("the walk's records hold no frames of values; the pictures need the walk that records them")
    width = max(2, len(str(max((r["step"] for r in steps), default=1))))
    out = {}
    previous = None
    for record in steps:
        caption = ["Step %s, line %s (%s)" % (records.label(record), record.get("line"), record.get("function") or ""),
                   " ".join((record.get("text") or "").split("//", 1)[0].split())] + notes(record)
        out[filename(record, width)] = draw(record, previous, caption)
        previous = record
    return out


FIX = "name another folder for --pictures"


def check(folder, names):
    """Refused unless each picture can be written into folder: it is a folder, or a link to one, or nothing yet."""
    found = files.standing(folder)
    if found == "symbolic link":  # the user named it: followed
        if not os.path.exists(folder):
            raise files.Refused("cannot write pictures into %s: it is a symbolic link to nothing: make the folder it names or %s"
                                % (folder, FIX))
        found = files.standing(os.path.realpath(folder))
    if found not in (None, "folder"):
        raise files.Refused("cannot write pictures into %s: it is a %s, not a folder: name a folder for --pictures"
                            % (folder, found))
    for name in names:
        files.check(os.path.join(folder, name), FIX)


def write(folder, made):
    """Writes the pictures made into folder (made when missing), all or none refused; returns their paths."""
    check(folder, made)
    try:
        os.makedirs(folder, exist_ok=True)
    except OSError as err:
        raise files.Refused("cannot write pictures into %s: %s: %s" % (folder, err.strerror, FIX)) from None
    paths = []
    for name, svg in made.items():
        paths.append(os.path.join(folder, name))
        files.replace(paths[-1], svg, FIX)
    return paths
