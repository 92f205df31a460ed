"""Learners' linked structures on the page, in a real browser, walked by the real debugger: each heap block
where the walk's layout put it (a list a row in link order, a tree hanging from its root, an array's rows
beside it), an arrow from every pointer onto what it points at, a null one crossed through, few arrows
crossing; at every step the lines marked and every box in its place; the handout on few pages of A4.

Structures drives headless Chromium through Debian's selenium; Agreement needs no browser.
"""

import os
import sys
import unittest
import xml.etree.ElementTree as ET

import support
from test_page import (A4_WIDTH, LAPTOP, LINES, PHONE, PLACES, BrowserTest, fixture_program, label, on_edge, printed_on_a4,
                       support_line, write_page)

from walk.model import records
from walk.views import pictures
from walk.views import placement

SVG = "http://www.w3.org/2000/svg"

# program: {step: {an arrow's pointer box: the box it ends on}}, the pointers there drawn null (crossed through,
# no arrow), {block: [column, row]} where the grid puts each (a tree's node on a half column where it falls between
# two); and the most arrows crossing one another over all its steps at a laptop's size, under what the page drew with
# the blocks stacked in the order made (in brackets).
CASES = {
    "list_insert": ({6: {"0:cur": "3:#3", "0:head": "2:#2", "2:#2.next": "3:#3", "3:#3.next": "1:#1"},
                     9: {"0:cur": "3:#3", "0:gone": "1:#1", "0:head": "2:#2", "2:#2.next": "3:#3"}},
                    {9: ["3:#3.next", "1:#1.next"]},
                    {"heap#2": [0, 0], "heap#3": [1, 0], "heap#1": [2, 0]}, 75),  # (91)
    "tree": ({7: {"0:found": "4:#4", "0:root": "1:#1", "1:#1.left": "2:#2", "1:#1.right": "3:#3", "2:#2.right": "4:#4",
                  "3:#3.right": "5:#5"}},
             {7: ["2:#2.left", "3:#3.left", "4:#4.left", "4:#4.right"]},
             {"heap#1": [0.5, 0], "heap#2": [0, 1], "heap#3": [1, 1], "heap#4": [0.5, 2], "heap#5": [1.5, 2]},
             0),  # (10; 9 with each node a column of its own)
    "lopsided_tree": ({14: {"0:least": "4:#4", "0:root": "1:#1", "1:#1.left": "2:#2", "1:#1.right": "3:#3", "2:#2.left": "4:#4",
                            "3:#3.left": "5:#5"}},
                      {14: ["2:#2.right", "3:#3.right", "4:#4.left", "4:#4.right", "5:#5.left", "5:#5.right"]},
                      {"heap#1": [1, 0], "heap#2": [0.5, 1], "heap#3": [1.5, 1], "heap#4": [0, 2], "heap#5": [1, 2]}, 0),
    "dlist": ({6: {"0:head": "1:#1", "0:tail": "3:#3", "1:#1.next": "2:#2", "2:#2.next": "3:#3", "2:#2.prev": "1:#1",
                   "3:#3.prev": "2:#2"},
               10: {"0:head": "1:#1", "0:mid": "2:#2", "0:tail": "3:#3", "1:#1.next": "3:#3", "2:#2.next": "3:#3",
                    "2:#2.prev": "1:#1", "3:#3.prev": "1:#1"}},
              {6: ["1:#1.prev", "3:#3.next"]},
              {"heap#1": [0, 0], "heap#2": [1, 0], "heap#3": [2, 0]}, 49),  # (50)
    "rows": ({7: {"0:m": "1:#1:0", "1:#1:0": "2:#2:0", "1:#1:1": "3:#3:0"}}, {},
             {"heap#1": [0, 0], "heap#2": [1, 0], "heap#3": [1, 1]}, 16),  # (20)
    "growing_vector": ({12: {"0:v": "3:#3:0"}}, {}, {"heap#1": [0, 0], "heap#2": [0, 1], "heap#3": [0, 2]}, 0),  # (0)
    "member_array": ({12: {"0:next": "0:s.marks[2]"}, 15: {"0:next": "0:s.count"}}, {}, {}, 3),  # (3: no heap, drawn as before)
    "linked_list": ({}, {}, {"heap#4": [0, 0], "heap#5": [1, 0], "heap#3": [2, 0], "heap#2": [3, 0], "heap#1": [4, 0]},
                    60),  # (92)
}

# every arrow's pieces of path, and the pairs of arrows that cross
CROSSINGS = """
const arrows = [...document.querySelectorAll('#frames svg.arrows path[data-from]')];
const lines = arrows.map((p) => { const L = p.getTotalLength(), out = []; let last = null;
  for (let s = 0; s <= L + 1; s += Math.min(2, L)) { const q = p.getPointAtLength(Math.min(s, L)); if (last) out.push([last, [q.x, q.y]]); last = [q.x, q.y]; }
  return out; });
function cross([p, q], [r, s]) {
  const d = (q[0] - p[0]) * (s[1] - r[1]) - (q[1] - p[1]) * (s[0] - r[0]);
  if (Math.abs(d) < 1e-9) return false;
  const t = ((r[0] - p[0]) * (s[1] - r[1]) - (r[1] - p[1]) * (s[0] - r[0])) / d, u = ((r[0] - p[0]) * (q[1] - p[1]) - (r[1] - p[1]) * (q[0] - p[0])) / d;
  return t > 0.001 && t < 0.999 && u > 0.001 && u < 0.999;
}
const out = [];
for (let i = 0; i < lines.length; i++) for (let j = i + 1; j < lines.length; j++) {
  const at = new Set();
  for (const a of lines[i]) for (const b of lines[j]) if (cross(a, b)) at.add(Math.round(a[0][0] / 4) + "," + Math.round(a[0][1] / 4));
  for (const _ of at) out.push(arrows[i].dataset.ref + " x " + arrows[j].dataset.ref);
}
return out;
"""

DRAWN = """
const out = {arrows: {}, nulls: [], places: {}};
for (const p of document.querySelectorAll('#frames svg.arrows path[data-ref]')) {
  const end = p.getPointAtLength(p.getTotalLength()), m = p.getScreenCTM();
  const cell = document.querySelector('#frames .cell[data-ref="' + CSS.escape(p.dataset.end) + '"]');
  const box = (p.dataset.block ? cell.closest('.frame') : cell.querySelector(':scope > .box')).getBoundingClientRect();
  out.arrows[p.dataset.ref] = {to: p.dataset.end, block: Boolean(p.dataset.block), end: [m.a * end.x + m.c * end.y + m.e, m.b * end.x + m.d * end.y + m.f],
                               box: [box.left, box.top, box.right, box.bottom]};
}
for (const c of document.querySelectorAll('#frames .cell.pointer.null[data-ref]')) out.nulls.push(c.dataset.ref);
for (const f of document.querySelectorAll('#frames .heap > .frame')) {
  const r = f.getBoundingClientRect();
  out.places[f.dataset.region] = {at: f.dataset.at.split(',').map(Number), rect: [r.left, r.top, r.right, r.bottom]};
}
return out;
"""


# what each pointer box of the page shows, by its box
POINTER_TEXTS = """
const out = {};
for (const c of document.querySelectorAll('#frames .cell.pointer[data-ref]')) {
  const val = c.querySelector(':scope > .box > .val');
  if (val) out[c.dataset.ref] = val.textContent;
}
return out;
"""


# each live heap block's rect, the frames pane's visible width, and the heap's top, with the window's size
SEEN_WHOLE = """
const pane = document.getElementById('frames'), p = pane.getBoundingClientRect(), heap = pane.querySelector('.heap');
const out = {pane: [p.left + pane.clientLeft, p.left + pane.clientLeft + pane.clientWidth], scrolled: pane.scrollLeft,
             window: [document.documentElement.clientWidth, window.innerHeight], heap: heap.getBoundingClientRect().top, blocks: {}};
for (const f of pane.querySelectorAll('.heap > .frame:not(.absent)')) {
  const r = f.getBoundingClientRect();
  out.blocks[f.dataset.region] = [r.left, r.top, r.right, r.bottom];
}
return out;
"""


def walk_of(name):
    return support.walk_json(fixture_program(name))


class Structures(BrowserTest):
    @classmethod
    def setUpClass(cls):
        if not os.environ.get("PROGRAMS"):
            raise unittest.SkipTest("PROGRAMS names no folder of the build's tests/programs")
        super().setUpClass()
        cls.walks = {name: walk_of(name) for name in CASES}
        cls.paths = {name: write_page(walk, cls.folder, name + ".html") for name, walk in cls.walks.items()}
        cls.allowed = tuple(cls.paths.values())

    def index(self, name, step):
        return next(k for k, r in enumerate(self.walks[name]["steps"]) if r["step"] == step and r["sub"] is None)

    def test_each_pointer_is_an_arrow_onto_what_it_points_at(self):
        self.screen(LAPTOP)
        for name, (arrows, nulls, _, _) in CASES.items():
            self.browser.open(self.paths[name])
            for step, wanted in arrows.items():
                with self.subTest(program=name, step=step):
                    self.go(self.index(name, step))
                    seen = self.browser.js(DRAWN)
                    self.assertEqual({ref: a["to"] for ref, a in seen["arrows"].items()}, wanted)
                    for ref, arrow in seen["arrows"].items():
                        left, top, right, bottom = arrow["box"]
                        if arrow["block"]:
                            # at a block's start: on the block's own edge
                            self.assertTrue(on_edge(arrow["end"], arrow["box"]), (ref, arrow))
                        else:
                            # on the middle of the bottom of a member's or an element's box
                            self.assertLessEqual(abs(arrow["end"][0] - (left + right) / 2), 1.5, (ref, arrow))
                            self.assertLessEqual(abs(arrow["end"][1] - bottom), 1.5, (ref, arrow))
                    for ref in nulls.get(step, []):
                        self.assertIn(ref, seen["nulls"])
                        self.assertNotIn(ref, seen["arrows"])

    def test_each_pointer_of_main_reads_as_the_table_and_pictures_write_it(self):
        # #2, #1+1, &pt: the walk's own words for where a pointer points, the same on the page as everywhere else
        for name, (arrows, _, _, _) in CASES.items():
            self.browser.open(self.paths[name])
            for step in arrows:
                with self.subTest(program=name, step=step):
                    self.go(self.index(name, step))
                    record = self.walks[name]["steps"][self.index(name, step)]
                    shown = self.browser.js(POINTER_TEXTS)
                    wanted = {"0:" + v["name"]: records.pointer_text(v["value"], "page")
                              for v in records.frames(record)[0]["values"] if v["kind"] == "pointer" and v["value"] is not None}
                    self.assertEqual({ref: text for ref, text in shown.items() if ref in wanted}, wanted)

    def test_blocks_stand_as_the_structure_goes(self):
        # a list's row left to right in link order, a tree's children below their parent, left and right of it
        self.screen(LAPTOP)
        for name, (_, _, places, _) in CASES.items():
            walk = self.walks[name]
            with self.subTest(program=name):
                self.assertEqual({key: place[:2] for key, place in placement.places(walk["steps"]).items()}, places)
                self.browser.open(self.paths[name], "#step=%d" % len(walk["steps"]))
                seen = self.browser.js(DRAWN)["places"]
                self.assertEqual({key: s["at"] for key, s in seen.items()}, places)
                folded = len({tuple(s["rect"][1:2]) for s in seen.values()}) > len({p[1] for p in places.values()})
                for a, first in seen.items():
                    for b, second in seen.items():
                        (ca, ra), (cb, rb) = first["at"], second["at"]
                        if ra == rb and ca < cb and not folded:
                            self.assertLess(first["rect"][2], second["rect"][0], "%s stands right of %s" % (a, b))
                        if ra < rb and not folded:
                            self.assertLess(first["rect"][3], second["rect"][1], "%s stands below %s" % (a, b))

    def test_a_small_tree_is_seen_whole(self):
        # on a laptop every node of a tree of five within the pane at every step, none past its right edge to be
        # scrolled to; on a phone at least tree.cpp's root, on the first screen of the heap, with no scrolling sideways
        for size, name in ((LAPTOP, "tree"), (LAPTOP, "lopsided_tree"), (PHONE, "tree")):
            walk = self.walks[name]
            self.screen(size)
            self.browser.open(self.paths[name])
            for index, record in enumerate(walk["steps"]):
                self.go(index)
                seen = self.browser.js(SEEN_WHOLE)
                (left, right), (wide, high) = seen["pane"], seen["window"]
                whole = {key: r for key, r in seen["blocks"].items() if left <= r[0] and r[2] <= min(right, wide)}
                with self.subTest(size=size, program=name, step=label(record)):
                    self.assertEqual(seen["scrolled"], 0)
                    if size == LAPTOP:
                        self.assertEqual(sorted(whole), sorted(seen["blocks"]), seen)
                    elif "heap#1" in seen["blocks"]:
                        self.assertIn("heap#1", whole, seen)
                        self.assertLess(seen["blocks"]["heap#1"][3] - seen["heap"], high)

    def test_every_step_its_lines_its_boxes_in_place_and_few_crossings(self):
        for size in (LAPTOP, PHONE):
            self.screen(size)
            for name, (_, _, _, most) in CASES.items():
                walk = self.walks[name]
                self.browser.open(self.paths[name])
                places, crossings = {}, []
                for index, record in enumerate(walk["steps"]):
                    with self.subTest(size=size, program=name, step=label(record)):
                        self.go(index)
                        seen = self.browser.js(LINES)
                        self.assertEqual((seen["ran"], seen["ran_code"]), (record["line"], record["text"]))
                        if index + 1 < len(walk["steps"]):
                            nxt = record["frames"][-1]["line"]
                            self.assertEqual([seen["next"], seen["next_code"]], [nxt, support_line(walk, nxt)])
                        moved = []
                        for ref, place in self.browser.js(PLACES).items():
                            first = places.setdefault(ref, (label(record), place))
                            if max(abs(a - b) for a, b in zip(place, first[1])) >= 0.5:
                                moved.append("%s from %s at step %s to %s" % (ref, first[1], first[0], place))
                        self.assertEqual(moved, [])
                        self.assert_no_arrow_crosses_a_box()
                        crossings += self.browser.js(CROSSINGS)
                if size == LAPTOP:
                    print("\n%s: %d crossings of arrows over %d steps" % (name, len(crossings), len(walk["steps"])), file=sys.stderr)
                    with self.subTest(size=size, program=name):
                        self.assertLessEqual(len(crossings), most, crossings[:10])

    def test_the_handout_on_few_pages_of_a4(self):
        for name in CASES:
            walk = self.walks[name]
            with self.subTest(program=name), printed_on_a4(self, name, walk, self.paths[name]):
                self.assertLessEqual(self.browser.js("return document.getElementById('print').scrollWidth"), A4_WIDTH)


def picture_parts(svg):
    """{heap block: [column, row]} of a picture's blocks, and {an arrow's pointer box: the box it ends on}."""
    root = ET.fromstring(svg)
    places = {r.get("data-region"): [float(n) for n in r.get("data-place").split(",")] for r in root.iter("{%s}rect" % SVG) if r.get("data-place")}
    arrows = {p.get("data-from"): p.get("data-to") for p in root.iter("{%s}path" % SVG) if p.get("data-from")}
    return places, arrows


class Agreement(unittest.TestCase):
    """The pictures stand each block where the page does, and draw the arrows the page draws."""

    @classmethod
    def setUpClass(cls):
        if not os.environ.get("PROGRAMS"):
            raise unittest.SkipTest("PROGRAMS names no folder of the build's tests/programs")
        cls.walks = {name: walk_of(name) for name in ("list_insert", "tree", "lopsided_tree", "rows", "dlist", "growing_vector")}

    def test_the_pictures_place_the_blocks_and_draw_the_arrows_the_page_does(self):
        for name, walk in self.walks.items():
            places = placement.places(walk["steps"])
            for record, svg in zip(walk["steps"], pictures.pictures(walk).values()):
                with self.subTest(program=name, step=label(record)):
                    seen, arrows = picture_parts(svg)
                    live = {g["id"] for g in record.get("regions", []) if g["kind"] == "heap"}
                    self.assertEqual(seen, {key: places[key][:2] for key in live})
                    if record["sub"] is None and record["step"] in CASES[name][0]:
                        self.assertEqual(arrows, CASES[name][0][record["step"]])


if __name__ == "__main__":
    unittest.main()
