"""One standalone SVG picture a step, for slides: the frames and arrows as on the page, the line that ran as a caption.

The geometry is worked out here rather than by a browser, so a picture needs
no script and looks the same in any viewer.
"""

import os
import re
from xml.sax.saxutils import escape, quoteattr

from walk.system import files
from walk.views import page
from walk.views import placement
from walk.views.grid import heap_grid
from walk.model import records
from walk.views.render import UNSET, ending, frames_text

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
.box.ghost { fill: none; stroke: #8a8a8a; stroke-dasharray: 2 3; }
.box.ghost.target { stroke: #17408b; }
.star { fill: #a66f00; font-size: 12px; }
.box.fault, .box.ghost.fault { stroke: #8a1c00; stroke-width: 3; }
.flag { fill: #8a1c00; font-size: 11px; }
.arrow { fill: none; stroke: #17408b; stroke-width: 2; }
.arrow.dangling { stroke-dasharray: 6 4; }
.box.dangling { stroke: #8a1c00; stroke-dasharray: 5 3; }
.record { fill: none; stroke: #1b1b1b; stroke-width: 1.5; }
.frame.freed { stroke: #8a1c00; stroke-width: 2; stroke-dasharray: 6 4; }
.freedtext { fill: #8a1c00; }
.arrow.changed { stroke-width: 3.5; }
.head { fill: #17408b; }
.dot { fill: #17408b; }
.legend { font-size: 12px; fill: #595959; }
.code.next { fill: #2f6b1d; }
.room { font-size: 12px; fill: #595959; }
.box.spare { fill: #f2f2f2; stroke: #8a8a8a; stroke-dasharray: 4 3; }
.frame.changed { stroke: #a66f00; stroke-width: 3; }
.now { fill: #8a5c00; }
.left-out { fill: #595959; font-style: italic; }
"""

# what each mark means: (box classes, the mark drawn in the box, the words)
LEGEND = [(["changed"], "\u2731", "changed by this step"), (["unset"], UNSET, "not yet set"),
          (["ghost"], "", "outside the array"), (["fault"], "\u26a0", "undefined behaviour")]
LEGEND_BOX = 20
LEGEND_H = 34


def scalar_text(kind, value):
    return records.scalar_text(kind, value, "page")


def pointer_text(points):
    """As the page writes it: the array and the position counted from its start."""
    return records.pointer_text(points, "page")


def short(text, width=9):
    """What fits a dashed box; the whole of it is in the box's title."""
    return text if len(text) <= width else text[:width - 1] + "\u2026"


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
                    return "%s's %s%s" % (records.title(frame), value["name"], records.index_of(dims, (at - base) // (value["size"] // total)))
                return "%s's %s" % (records.title(frame), value["name"])
    return None


def kept_positions(value, total, mark, wanted):
    """The positions of a large array drawn, "gap" for each run left out: as the table draws its slots, its
    ends, the first it changed and those a pointer stands in, of the elements its record keeps."""
    inside = [p for p in wanted if 0 <= p < total]
    return ["gap" if p == records.GAP else p for p in records.drawn_positions(total, mark if isinstance(mark, set) else (), inside)]


def ghosts(total, wanted):
    """The positions drawn before and after the array: all of them near it, only those wanted further out."""
    def side(positions, near):
        if not positions:
            return []
        far = max(positions, key=lambda p: abs(p - near))
        shown = sorted(set(range(min(far, near), max(far, near) + 1)) if abs(far - near) < GHOSTS_SHOWN else set(positions))
        out = []
        for k in shown:
            if out and k - out[-1] > 1:
                out.append("gap")
            out.append(k)
        return out

    before = side([p for p in wanted if p < 0], -1)
    after = side([p for p in wanted if p >= total], total)
    if before and before[-1] != -1:
        before.append("gap")
    if after and after[0] != total:
        after.insert(0, "gap")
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


def pointers_of(frames, walk_pointers):
    """[(ref, (depth, array record), position, track, end)] of the pointers that point into an array of the step, or
    (end, the ref of the box) at a struct or one of its members."""
    out = []
    for depth, frame in enumerate(frames):
        for _, value in records.variable_keys(frame, depth):
            if value["kind"] == "vector":
                found, end = buffer_block(value, frames), None  # a vector reaches its buffer as a pointer its block's start
                value = dict(value, value={"position": 0})
            elif value["kind"] != "pointer":
                continue
            else:
                found = target(value["value"], frames)
                end = None if found is not None else struct_target(value["value"], frames)
            if found is not None or end is not None:
                ref = "%d:%s" % (depth, value["name"])
                out.append((ref, found, value["value"].get("position"), walk_pointers.index((depth, records.owner(frame), value["name"])) % TRACKS
                            if (depth, records.owner(frame), value["name"]) in walk_pointers else 0, end))
    return out


def buffer_block(value, frames):
    """(depth, array value record) of the live heap block that is a vector's buffer, or None."""
    at = address(value.get("buffer"))
    for depth, frame in enumerate(frames):
        for block in frame["values"] if at is not None and not frame.get("freed") else []:
            if block["kind"] == "array" and address(block.get("address")) == at:
                return depth, block
    return None


def struct_target(points, frames):
    """The ref of the box of a struct, or of a member of one, that a pointer to no array's element points at."""
    if not points or points.get("null") or not points.get("path") or points.get("array") is not None:
        return None
    name = re.match(r"[^.\[]+", points["path"]).group(0)
    found = None
    for depth, frame in enumerate(frames):
        if points.get("region") and (frame.get("id") or records.owner(frame)) != points["region"]:
            continue
        for value in frame["values"]:
            if value["name"] == name and has_fields(value):
                found = "%d:%s" % (depth, points["path"])
    return found


def has_fields(value):
    return bool(value.get("fields")) and (value["kind"] == "struct" or value["kind"] == "array" and value.get("element") == "struct")


RECORD_PAD = 6  # inside a struct's box, round its members


def member_height(shape):
    """A member's height, its name above it included: a struct's as tall as its tallest member."""
    if shape.get("fields") and shape["kind"] == "struct":
        return INDEX_H + 2 * RECORD_PAD + max((member_height(f) for f in shape["fields"]), default=CELL_H)
    return INDEX_H + CELL_H


def leaf_text(kind, value):
    return pointer_text(value) if kind == "pointer" else scalar_text(kind, value)


def member_width(shape, value):
    if shape.get("fields") and shape["kind"] == "struct":
        return 2 * RECORD_PAD + sum(member_width(f, None if value is None else value.get(f["name"])) for f in shape["fields"])
    return max(CELL_W, len(leaf_text(shape["kind"], value)) * CHAR_W + 16)


class Members:
    """Draws a struct's box and its members' boxes, counting its leaves as the walk counts its changes."""

    def __init__(self, pic, depth, mark, leaf=0):
        self.pic, self.depth, self.mark, self.leaf = pic, depth, mark, leaf
        self.ends = {}  # ref -> the bottom of its box, where an arrow to it ends

    def draw(self, shape, value, name, label, x, top, bottom, ref=None):
        """The member's box from x, its name at top, its box's bottom at bottom; returns its width."""
        pic = self.pic
        width = member_width(shape, value)
        if shape.get("fields") and shape["kind"] == "struct":
            box_top = bottom - (member_height(shape) - INDEX_H)
            pic.text(x + width / 2, box_top - 4, label, "idx")
            ref = ref or "%d:%s" % (self.depth, name)
            pic.boxes[ref] = (x, box_top, width, bottom - box_top)
            self.ends[ref] = bottom
            pic.add('<rect x="%g" y="%g" width="%g" height="%g" class="record" rx="2" data-ref=%s><title>%s</title></rect>'
                    % (x, box_top, width, bottom - box_top, quoteattr(ref), escape("%s = %s" % (name, composite(shape, value)))))
            at = x + RECORD_PAD
            for f in shape["fields"]:
                sub = None if value is None else value.get(f["name"])
                at += self.draw(f, sub, name + "." + f["name"], f["name"], at, top, bottom - RECORD_PAD)
            return width
        k = self.leaf
        self.leaf += 1
        star = self.mark is True or isinstance(self.mark, set) and k in self.mark
        shown = leaf_text(shape["kind"], value)
        y = bottom - CELL_H
        ref = "%d:%s" % (self.depth, name)
        pic.text(x + width / 2, y - 4, label, "idx")
        pic.box(ref, x, y, width, CELL_H, (["unset"] if value is None else []) + (["changed"] if star else []),
                "%s = %s%s" % (name, "not yet set" if value is None else shown, ", changed" if star else ""))
        pic.text(x + width / 2, y + CELL_H / 2 + 5, shown, "val")
        if star:
            pic.text(x + width - 8, y + 2, "\u2731", "star")
        self.ends[ref] = bottom
        return width


def composite(shape, value):
    return records.composite_text(shape, value, "page")


TRACKS = 6  # arrows that share a channel each keep a line of their own, up to this many
TRACK_GAP = 6
SCALARS_W = 560  # the other variables wrap past this width


def draw(record, previous, caption, walk_pointers, reserved, used=None, placed=None):
    """One step as the page lays it out: per frame a lane of arrays, a row of pointers under it, then the rest;
    each arrow leaves its pointer's box upwards and reaches its element from the free strip under that element's row.
    used: {a container's buffer's address: how many of its elements it holds}, the rest drawn as room, not values."""
    pic = Picture()
    used = used or {}
    changed = records.changes(record, previous)
    frames = records.holders(record)
    tracks = max(1, min(TRACKS, len(walk_pointers)))
    channel = 16 + TRACK_GAP * (tracks - 1)
    gutter = 14 + TRACK_GAP * (tracks - 1)
    y = PAD + 16
    pic.text(PAD, y, caption[0], "caption")
    y += 20
    pic.text(PAD, y, caption[1], "code")
    y += 18
    pic.text(PAD, y, caption[2], "code next")
    for note in caption[3:]:
        y += 18
        pic.text(PAD, y, note, "fault")
    y += 22
    arrows = pointers_of(frames, walk_pointers)
    wanted = {}
    for _, found, position, _, _ in arrows:
        if found is not None:
            wanted.setdefault(id(found[1]), []).append(position)
    faulty = {}  # (id of the array's record, position) -> the fault
    for found in map(page.fault, record.get("faults") or []):
        arrays = [v for frame in frames for v in frame["values"] if v["kind"] == "array" and v["name"] == found.get("array")]
        for position in found.get("positions", []) if arrays else []:
            faulty[(id(arrays[-1]), position)] = found
            wanted.setdefault(id(arrays[-1]), []).append(position)
    said = []
    row_of = {}  # ref of an element's box -> the bottom of its row
    ends = {}  # ref of a struct's or a member's box -> its bottom, where an arrow to it ends
    lowest = {}  # depth -> the bottom of the frame's last row of elements
    lanes = {}  # depth -> the top of the frame's row of pointers
    left_out = record.get("left_out")
    places = placed or {}

    def one(pic, depth, frame, y, left, place=None):
        """One frame or block from y, its boxes from left; where the next begins."""
        top = y
        y += FRAME_TITLE
        freed_now = frame.get("freed") and frame["freed"] == records.label(record)  # marked as a value the step changes is
        title = records.title(frame) + ("" if frame.get("line") is None else " \u00b7 stands at line %d" % frame["line"])
        pic.text(left, top + 18, title, "caption freedtext" if frame.get("freed") else "caption")
        if freed_now:
            pic.text(left + len(title) * CHAR_W, top + 18, FREED_NOW, "caption now")
        values = list(records.variable_keys(frame, depth))
        arrays = [(k, v) for k, v in values if v["kind"] == "array" or has_fields(v)]
        for key, value in arrays:
            name = value["name"]
            ref = "%d:%s" % (depth, name)
            mark = changed.get(key)
            if has_fields(value):
                y = draw_structs(pic, depth, value, mark, left, y, row_of, ends, said)
                lowest[depth] = y
                y += channel
                continue
            dims, total = count(value)
            per_row = dims[-1] if len(dims) > 1 else max(total, 1)
            rows = [list(range(k, min(k + per_row, total))) for k in range(0, max(total, 1), per_row)] or [[]] \
                if not records.is_kept(value) else [kept_positions(value, total, mark, wanted.get(id(value), []))]
            before, after = ghosts(total, reserved.get((depth, records.owner(frame), name), []) + wanted.get(id(value), []))
            rows[0] = before + rows[0]
            rows[-1] = rows[-1] + after
            elements = records.flat(value["value"]) if value["value"] is not None and not records.is_kept(value) else None
            base = address(value.get("address"))
            held = used.get(base)  # a container's buffer: its elements, then room for more
            single = frame.get("kind") == "heap" and total == 1 and not before and not after  # one object: no index over it
            size = value["size"] // total if total else 0
            x0 = left + NAME_W + 10
            for r, positions in enumerate(rows):
                y += INDEX_H
                if r == len(rows) - 1:
                    pic.text(left + NAME_W, y + CELL_H / 2 + 5, name, "name")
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
                                "position %d, outside %s%s: %s%s" % (k, name, ", one past its end" if k == total else "",
                                                                     lies + " lies there" if lies else "no variable the walk knows lies there",
                                                                     "; undefined behaviour: " + bad["text"] if bad else ""))
                        if lies:
                            pic.text(x + CELL_W / 2, y + CELL_H / 2 + 4, short(lies), "ghosttext")
                        if bad:
                            pic.text(x + 3, y + 11, "\u26a0", "flag")
                        row_of["ghost:%d:%s:%d" % (depth, name, k)] = y + CELL_H
                        continue
                    element = records.element_at(value, k) if records.is_kept(value) else None if elements is None else elements[k]
                    if held is not None and k >= held:
                        pic.text(x + CELL_W / 2, y - 4, str(k), "idx")
                        pic.box("%s:%d" % (ref, k), x, y, CELL_W, CELL_H, ["spare"], "%s%s: room for an element, no element yet" % (name, records.index_of(dims, k)))
                        row_of["%s:%d" % (ref, k)] = y + CELL_H
                        continue
                    star = isinstance(mark, set) and k in mark
                    bad = faulty.get((id(value), k))
                    classes = (["unset"] if element is None else []) + (["changed"] if star else []) + (["fault"] if bad else [])
                    shown = scalar_text(value.get("element"), element)
                    if not single:
                        pic.text(x + CELL_W / 2, y - 4, records.index_of(dims, k)[1:-1].replace("][", ","), "idx")
                    pic.box("%s:%d" % (ref, k), x, y, CELL_W, CELL_H, classes,
                            "%s%s = %s%s%s" % (name, records.index_of(dims, k), "not yet set" if element is None else shown, ", changed" if star else "",
                                               "; undefined behaviour: " + bad["text"] if bad else ""))
                    if bad:
                        pic.text(x + 3, y + 11, "\u26a0", "flag")
                    pic.text(x + CELL_W / 2, y + CELL_H / 2 + 5, shown, "val")
                    if star:
                        pic.text(x + CELL_W - 8, y + 2, "\u2731", "star")
                    row_of["%s:%d" % (ref, k)] = y + CELL_H
                lowest[depth] = y + CELL_H
                y += CELL_H + channel
            told = records.left_out_text(value)
            if told:
                # below the strip the arrows to its row run in
                pic.text(x0, y + 2, told, "code left-out")
                pic.width = max(pic.width, x0 + len(told) * CHAR_W)
                y += 16
                said.append(told)
            if records.is_kept(value):
                said.append("%s = %s" % (name, records.value_text(value, "page")))
            else:
                said.append("%s = %s" % (name, "not yet set" if elements is None else ", ".join(scalar_text(value.get("element"), e) for e in elements)))
        if not arrays:
            y += channel
        lanes[depth] = y
        for group in ([(k, v) for k, v in values if v["kind"] == "pointer"],
                      [(k, v) for k, v in values if v["kind"] not in ("array", "pointer") and not has_fields(v)]):
            x = left
            for key, value in group:
                name, kind = value["name"], value["kind"]
                ref = "%d:%s" % (depth, name)
                mark = changed.get(key)
                shown = pointer_text(value["value"]) if kind == "pointer" else records.value_text(value, "page") \
                    if kind in records.COMPOSITE else scalar_text(kind, value["value"])
                width = max(POINTER_W if kind == "pointer" else CELL_W, len(shown) * CHAR_W + 24)
                name_w = len(name) * CHAR_W + 8
                if kind != "pointer" and x > left and x + name_w + width > left + SCALARS_W:
                    x, y = left, y + CELL_H + 12
                pic.text(x + name_w - 4, y + CELL_H / 2 + 5, name, "name")
                bx = x + name_w + 2
                classes = (["unset"] if value["value"] is None else []) + (["changed"] if mark else [])
                if kind == "pointer" and value["value"] and value["value"].get("dangling"):
                    classes.append("dangling")  # what it pointed at is gone
                pic.box(ref, bx, y, width, CELL_H, classes, "%s = %s%s" % (name, "not yet set" if value["value"] is None else shown, ", changed" if mark else ""))
                if kind == "pointer" and value["value"] is not None and (target(value["value"], frames) or struct_target(value["value"], frames)):
                    pic.add('<circle cx="%g" cy="%g" r="3.5" class="dot"/>' % (bx + 9, y + CELL_H / 2))
                pic.text(bx + width / 2 + (5 if kind == "pointer" else 0), y + CELL_H / 2 + 5, shown, "val")
                if mark:
                    pic.text(bx + width - 8, y + 2, "\u2731", "star")
                said.append("%s = %s" % (name, "not yet set" if value["value"] is None else shown))
                x = bx + width + 18
                room = room_text(value)
                if room:
                    pic.text(x - 8, y + CELL_H / 2 + 5, room, "room")  # a container: its size, and its buffer's room
                    x += len(room) * CHAR_W * 0.85 + 10
            if group:
                y += CELL_H + 12
        pic.add('<rect x="%g" y="%g" width="%s" height="%g" class="frame%s" rx="4"%s/>'
                % (PAD if place is None else left - 8, top, "@FRAMEW@" if place is None else "%g" % place[2], y - top,
                   (" freed" if frame.get("freed") else "") + (" changed" if freed_now else ""),
                   "" if place is None else ' data-region=%s data-place="%g,%g" data-depth="%d"' % (quoteattr(frame["id"]), place[0], place[1], depth)))
        return y + 16

    blocks = []  # the heap's blocks, drawn on the walk's grid below the frames
    for depth, frame in enumerate(frames):
        if left_out and depth == left_out["at"]:
            y = gap_between_frames(pic, y, gutter, left_out["frames"], said)
        if frame.get("kind") == "heap" and frame.get("id") in places:
            blocks.append((depth, frame))
            continue
        y = one(pic, depth, frame, y, PAD + gutter)
    grid = None
    if blocks:
        grid, y = heap_grid(pic, PAD, blocks, places, one, y, gutter, said)
    if left_out and left_out["at"] >= len(frames):
        y = gap_between_frames(pic, y, gutter, left_out["frames"], said)
    heap_tracks = 0
    for ref, found, position, track, end, *leaf in arrows + leaf_pointers(frames):
        if found is not None:
            depth, array = found
            _, total = count(array)
            end = ("%d:%s:%d" % (depth, array["name"], position)) if 0 <= position < total else "ghost:%d:%s:%d" % (depth, array["name"], position)
        else:
            depth = int(end.split(":")[0])
        if ref not in pic.boxes or end not in pic.boxes:
            continue
        whole = False  # onto a block's own edge: at its start
        ax, ay, _, ah = pic.boxes[ref]
        bx, by, bw, bh = pic.boxes[end]
        own = int(ref.split(":")[0])
        x0, y0 = ax + 9, ay + ah / 2  # from the pointer's dot
        y1 = lanes[own] - channel + 8 + track * TRACK_GAP if not leaf else row_of.get(ref, ay + ah) + 8
        x2 = bx + bw / 2
        y_row = row_of[end]
        y_end = ends.get(end, y_row)  # a member's box ends above its struct's
        if grid is not None and (own in grid.blocks or depth in grid.blocks):
            at = grid.blocks[own][:2] + (own,) if own in grid.blocks else None
            to = grid.blocks[depth][:2] + (depth,) if depth in grid.blocks else None
            first = frames[depth]["values"][0]["name"]
            whole = to is not None and (found is not None and position == 0 or end == "%d:%s" % (depth, first))
            start = None
            if at is None:
                # out of the stack by the gutter, as the page's arrows go: the rightmost pointer the outermost
                out = tracks - 1 - track if not leaf else heap_tracks % tracks
                gx = PAD + 6 + out * TRACK_GAP
                y1 = lanes[own] - channel + 8 + out * TRACK_GAP if not leaf else row_of.get(ref, ay + ah) + 8 + out * TRACK_GAP
                start = [(x0, y0), (x0, y1), (gx, y1)]
            k = track if at is None and not leaf else heap_tracks
            heap_tracks += 1 if at is not None or leaf else 0
            rightmost = not any(r != ref and r.startswith("%d:" % own) and box[1] == ay and box[3] == ah and box[0] > ax
                                for r, box in pic.boxes.items())
            points = grid.route(pic.boxes[ref], at, rightmost, pic.boxes[end], to, whole, k, start, y_row + 8 + k * TRACK_GAP)
        elif leaf:
            gx = PAD + 6 + track * TRACK_GAP if track is not None else PAD + 6
            points = [(x0, y0), (x0, y1), (gx, y1), (gx, y_row + 8), (x2, y_row + 8), (x2, y_end)]
        elif depth == own and y_row == lowest.get(own):
            points = [(x0, y0), (x0, y1), (x2, y1), (x2, y_end)]
        else:
            gx = PAD + 6 + track * TRACK_GAP
            y2 = y_row + 8 + track * TRACK_GAP
            points = [(x0, y0), (x0, y1), (gx, y1), (gx, y2), (x2, y2), (x2, y_end)]
        points_at = leaf[0] if leaf else value_of(ref, frames)
        dangling = isinstance(points_at, dict) and points_at.get("dangling")  # (a vector's value its elements)
        classes = (" changed" if key_changed(ref, frames, changed) else "") + (" dangling" if dangling else "")
        pic.add('<path d="%s" class="arrow%s" marker-end="url(#head)" data-from=%s data-to=%s%s/>'
                % ("M" + " L".join("%g,%g" % p for p in points), classes, quoteattr(ref), quoteattr(end), ' data-block="edge"' if whole else ""))
        if leaf:
            pic.add('<circle cx="%g" cy="%g" r="3.5" class="dot"/>' % points[0])  # a member's or an element's, as a pointer's
    y = legend(pic, y)
    width = int(pic.width + PAD * 2)
    height = int(y + PAD)
    body = "\n".join(pic.parts).replace("@FRAMEW@", str(width - 2 * PAD))
    return ('<?xml version="1.0" encoding="UTF-8"?>\n'
            '<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d" viewBox="0 0 %d %d" role="img">\n'
            "<title>%s</title>\n<desc>%s</desc>\n<style>%s</style>\n"
            '<defs><marker id="head" viewBox="0 0 10 10" refX="10" refY="5" markerWidth="8" markerHeight="8" '
            'orient="auto-start-reverse" markerUnits="userSpaceOnUse"><path d="M0,0 L10,5 L0,10 z" class="head"/></marker></defs>\n'
            '<rect width="100%%" height="100%%" fill="#fff"/>\n%s\n</svg>\n'
            % (width, height, width, height, escape(caption[0]), escape("; ".join(said)), STYLE, body))


FREED_NOW = " \u00b7 freed by this step"


def room_text(value):
    """A container's size, and its capacity where the walk knows it, as the page writes them beside it."""
    if value["kind"] not in ("vector", "string") or not isinstance(value["value"], list):
        return ""
    return "size %d" % len(value["value"]) + (", capacity %d" % value["capacity"] if value.get("capacity") is not None else "")


def buffers_used(record, kept):
    """{a live container buffer's address: the elements the container holds}, kept in `kept` for a buffer once freed."""
    lengths = {}
    for holder in records.holders(record):
        for value in holder["values"]:
            if value["kind"] in ("vector", "string") and value.get("buffer") and value.get("length") is not None:
                lengths[int(value["buffer"], 16)] = value["length"]
    for holder in records.holders(record):
        for value in holder["values"]:
            at = address(value.get("address"))
            if value["kind"] == "array" and not holder.get("freed") and at in lengths:
                kept[at] = min(lengths[at], count(value)[1])
    return dict(kept)


def value_of(ref, frames):
    depth, name = ref.split(":", 1)
    return next((v["value"] for v in frames[int(depth)]["values"] if v["name"] == name), None)


def draw_structs(pic, depth, value, mark, left, y, row_of, ends, said):
    """A struct as a box holding a box a member, or an array of them element by element; the y of the row's bottom."""
    name = value["name"]
    x = left + NAME_W + 10
    drawn = {}
    if value["kind"] == "struct":
        bottom = y + member_height(value)
        members = Members(pic, depth, mark)
        members.draw(value, value["value"], name, "", x, y, bottom, "%d:%s" % (depth, name))
        drawn.update(members.ends)
    else:
        element = {"kind": "struct", "fields": value["fields"]}
        dims, total = count(value)
        items = records.flat_elements(value["value"], element, total)
        bottom = y + member_height(element)
        leaves = len(records.leaves(dict(element, value=None)))
        for k in range(total):
            members = Members(pic, depth, mark, k * leaves)
            x += members.draw(element, items[k], name + records.index_of(dims, k), records.index_of(dims, k)[1:-1].replace("][", ","),
                              x, y, bottom, "%d:%s:%d" % (depth, name, k))
            drawn.update(members.ends)
    pic.text(left + NAME_W, bottom - CELL_H / 2 + 5, name, "name")
    for ref, end in drawn.items():
        row_of[ref] = bottom
        ends[ref] = end
    said.append("%s = %s" % (name, records.value_text(value, "page")))
    return bottom


def leaf_pointers(frames):
    """[(ref, array found, position, None, end, pointee)] of each pointer a struct's member or an array's element holds
    that points at something drawn, as pointers_of gives a pointer's: an arrow from each, as on the page."""
    out = []
    for depth, frame in enumerate(frames):
        for _, value in records.variable_keys(frame, depth):
            if value["value"] is None or records.is_kept(value):
                continue
            if has_fields(value):
                leaves = [("%d:%s%s" % (depth, value["name"], path), leaf) for path, kind, leaf in records.leaves(value) if kind == "pointer"]
            elif value["kind"] == "array" and value.get("element") == "pointer":
                leaves = [("%d:%s:%d" % (depth, value["name"], k), leaf) for k, leaf in enumerate(records.flat(value["value"]))]
            else:
                continue
            for ref, leaf in leaves:
                if not isinstance(leaf, dict) or leaf.get("null"):
                    continue
                found = target(leaf, frames)
                end = None if found is not None else struct_target(leaf, frames)
                if found is not None or end is not None:
                    out.append((ref, found, leaf.get("position"), None, end, leaf))
    return out


def key_changed(ref, frames, changed):
    depth, name = ref.split(":", 1)
    return any(key[2] == name and key[0] == int(depth) for key in changed)


def gap_between_frames(pic, y, gutter, count, said):
    """Where a deep stack left frames out: a line saying how many, past the gutter the arrows run in; the y below it."""
    pic.text(PAD + gutter, y + 8, "\u2026 %s left out \u2026" % frames_text(count), "code left-out")
    said.append("%s left out" % frames_text(count))
    return y + 24


def legend(pic, y):
    """A line of the marks the picture uses and what each means; returns where it ends."""
    x = PAD
    top = y + 4
    for classes, mark, words in LEGEND:
        pic.add('<rect x="%g" y="%g" width="%d" height="%d" class="%s" data-legend=%s/>'
                % (x, top, LEGEND_BOX, LEGEND_BOX, " ".join(["box"] + classes), quoteattr(words)))
        if mark:
            pic.text(x + LEGEND_BOX / 2, top + 15, mark, "val legend")
        pic.text(x + LEGEND_BOX + 6, top + 15, words, "legend")
        x += LEGEND_BOX + 6 + len(words) * 7.2 + 18
    pic.width = max(pic.width, x)
    return y + LEGEND_H


def notes(record):
    out = [records.returned_text(r, "page") for r in record.get("returns") or []]
    out += ["\u26a0 undefined behaviour: %s" % page.fault(f)["text"] for f in record.get("faults") or []]
    stop = record.get("stop") or {}
    if stop.get("kind") == "signal":
        out.append("\u26a0 stopped by %s%s" % (stop.get("signal") or "a signal", " at " + stop["address"] if stop.get("address") else ""))
    if stop.get("kind") == "debugger":
        signal = stop.get("signal") or "a signal"
        out.append("\u26a0 stopped sending %s to the debugger" % signal if stop.get("sent") is False else
                   "\u26a0 the debugger was sent %s from elsewhere" % signal)
    return out


def whole_walk(steps):
    """Every pointer of the walk, in the order first seen (each keeps its track), and the positions outside
    each array that a pointer reaches at any step (drawn at every step, so that the slides do not shift)."""
    walk_pointers, reserved = [], {}
    for record in steps:
        frames = records.holders(record)
        for depth, frame in enumerate(frames):
            for _, value in records.variable_keys(frame, depth):
                if value["kind"] not in ("pointer", "vector"):
                    continue
                if (depth, records.owner(frame), value["name"]) not in walk_pointers:
                    walk_pointers.append((depth, records.owner(frame), value["name"]))
                if value["kind"] == "vector":
                    continue
                found = target(value["value"], frames)
                if found is not None:
                    at, array = found
                    _, total = count(array)
                    if not 0 <= value["value"]["position"] < total:
                        reserved.setdefault((at, records.owner(frames[at]), array["name"]), []).append(value["value"]["position"])
    return walk_pointers, reserved


# the names filename gives, of this walk or an earlier one
PICTURE_NAME = re.compile(r"step-[0-9]+(?:\.[0-9]+)?\.svg")


def filename(record, width):
    number = "%0*d" % (width, record["step"])
    return "step-%s.svg" % number if record.get("sub") is None else "step-%s.%d.svg" % (number, record["sub"])


def pictures(walk):
    """{file name: SVG text}, one a step."""
    steps = walk.get("steps") or []
    if steps and not all("frames" in r for r in steps):
        raise page.PageError("the walk's records hold no frames of values; the pictures need the walk that records them")
    width = max(2, len(str(max((r["step"] for r in steps), default=1))))
    walk_pointers, reserved = whole_walk(steps)
    places = placement.places(steps)  # each heap block where the page stands it
    out = {}
    previous = None
    kept = {}
    for at, record in enumerate(steps):
        caption = ["Step %s, line %s (%s)" % (records.label(record), record.get("line"), record.get("function") or ""),
                   " ".join((record.get("text") or "").split("//", 1)[0].split()), next_line(walk, at)] + notes(record)
        out[filename(record, width)] = draw(record, previous, caption, walk_pointers, reserved, buffers_used(record, kept), places)
        previous = record
    return out


def next_line(walk, at):
    """The line that runs next, as the page says it; after the last step, how the program ended."""
    steps = walk["steps"]
    if at == len(steps) - 1:
        return "then: " + ending(walk)[0]
    line = (records.frames(steps[at]) or [{}])[-1].get("line")
    if line is None:
        return ""
    text = (walk.get("lines") or [])[line - 1] if walk.get("lines") and 0 < line <= len(walk["lines"]) else \
        next((r.get("text") for r in steps if r.get("line") == line), "")
    return "line %d runs next: %s" % (line, " ".join((text or "").split("//", 1)[0].split()))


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
    remove_earlier(folder, made)
    return paths


def remove_earlier(folder, made):
    """Removes the pictures an earlier walk left in folder that this one did not write over (its steps
    past this walk's last, or inside a routine this walk did not step into), so that the folder never
    mixes two walks: only a regular file named as a picture is, never anything else the folder holds."""
    try:
        names = os.listdir(folder)
    except OSError as err:
        raise files.Refused("cannot list %s: %s: %s" % (folder, err.strerror, FIX)) from None
    for name in names:
        path = os.path.join(folder, name)
        if name in made or not PICTURE_NAME.fullmatch(name) or files.standing(path) != "file":
            continue
        try:
            os.remove(path)  # a link put there meanwhile is removed itself, never what it names
        except FileNotFoundError:
            pass
        except OSError as err:
            raise files.Refused("cannot remove %s, a picture of an earlier walk: %s: remove it, or %s"
                                % (path, err.strerror, FIX)) from None
