"""The walk as a web page in a real browser, and as pictures: what they show against the walk's own records.

Page, Predicting, Printing, Judging, Learners, DeepStack, LongArray and Speed drive headless Chromium through
Debian's selenium (run them with the Python that imports it); Pictures needs
no browser.
"""

import atexit
import base64
import contextlib
import json
import math
import os
import random
import re
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import xml.etree.ElementTree as ET

import support
from drawings import crosses, edges, on_edge
import test_answers

from walk.judge import answers
from walk.judge import checking
from walk.judge import hints
from walk.judge import rules
from walk.model import expressions
from walk.model import records
from walk.views import page
from walk.views import pictures
from walk.system import process

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
README_PICTURE = os.path.join(ROOT, "docs", "step-02.svg")
CHROMIUM = os.environ.get("CHROMIUM", "/usr/bin/chromium")
CHROMEDRIVER = os.environ.get("CHROMEDRIVER", "/usr/bin/chromedriver")
BROWSER_SECONDS = 240  # a browser that outlives this is killed, with all it started
UNSET = support.UNSET
NS = {"svg": "http://www.w3.org/2000/svg"}


# -- what a learner should see, worked out from the records alone ---------------------

def label(record):
    return str(record["step"]) if record.get("sub") is None else "%d.%d" % (record["step"], record["sub"])


def pointer_text(points):
    if points.get("null"):
        return "null"
    if points.get("array") is None or points.get("position") is None:
        return "%s (no array here)" % points["address"]
    return points["array"] if points["position"] == 0 else "%s%+d" % (points["array"], points["position"])


def shown(kind, value):
    if value is None:
        return UNSET
    if kind == "pointer":
        return pointer_text(value)
    if kind == "bool":
        return "true" if value else "false"
    if kind == "char":
        return "'%s' %d" % (chr(value), value) if 32 <= value < 127 else str(value)
    if kind == "float":
        return "%g" % value
    return str(value)


def flat(value):
    return [x for row in value for x in flat(row)] if isinstance(value, list) else [value]


def count(value):
    total = 1
    for n in value["dims"]:
        total *= n
    return total


def expected_cells(record):
    """{ref: (the box's text, the name it is read aloud by)} of every box the step shows, an array's element by its position."""
    out = {}
    for depth, frame in enumerate(record["frames"]):
        for value in frame["values"]:
            ref = "%d:%s" % (depth, value["name"])
            if value["kind"] == "array":
                elements = flat(value["value"]) if value["value"] is not None else None
                for k in range(count(value)):
                    index, rest = [], k
                    for n in reversed(value["dims"]):
                        index.insert(0, rest % n)
                        rest //= n
                    name = value["name"] + "".join("[%d]" % i for i in index)
                    out["%s:%d" % (ref, k)] = (UNSET if elements is None else shown(value["element"], elements[k]), name)
            else:
                out[ref] = (shown(value["kind"], value["value"]), value["name"])
    return out


def expected_texts(record):
    return {ref: text for ref, (text, _) in expected_cells(record).items()}


def expected_changes(record, previous):
    """The boxes whose value differs from the step before (a variable that appears set counts as changed)."""
    before = {}
    for depth, frame in enumerate(previous["frames"] if previous else []):
        for value in frame["values"]:
            before[(depth, frame["function"], value["name"])] = value["value"]
    out = set()
    for depth, frame in enumerate(record["frames"]):
        for value in frame["values"]:
            key = (depth, frame["function"], value["name"])
            old, new = before.get(key), value["value"]
            if old == new:
                continue
            ref = "%d:%s" % (depth, value["name"])
            if value["kind"] == "array":
                out |= {"%s:%d" % (ref, k) for k, x in enumerate(flat(new)) if old is None or flat(old)[k] != x}
            else:
                out.add(ref)
    return out


def pointed_boxes(record):
    """[(pointer's ref, the ref of the box its arrow must end on, whether that box lies outside the array)]."""
    out = []
    for depth, frame in enumerate(record["frames"]):
        for value in frame["values"]:
            points = value["value"]
            if value["kind"] != "pointer" or not points or points.get("array") is None or points.get("position") is None:
                continue
            for at, holder in enumerate(record["frames"]):
                arrays = [v for v in holder["values"] if v["name"] == points["array"] and v["kind"] == "array"]
                if holder["function"] == points["frame"] and arrays:
                    inside = 0 <= points["position"] < count(arrays[0])
                    out.append(("%d:%s" % (depth, value["name"]), "%d:%s:%d" % (at, points["array"], points["position"]), not inside))
    return out


def kinds_walk():
    """Each kind of value: a two-dimensional array and a cursor run past its end, where a char array lies; a
    char cursor that ends null; a bool, a double, a struct as the debugger prints it, a pointer to no array."""
    def var(name, kind, address, size, **more):
        return {"name": name, "kind": kind, "declared": 1, "address": address, "size": size, "value": None, **more}

    def points(array, position, base, size):
        return {"address": "0x%x" % (base + size * position), "array": array, "frame": "main", "position": position}

    changes = [
        {"m": [[1, 2, 3], [4, 5, 6]]},
        {"q": points("m", 3, 0x1000, 4)},
        {"word": [97, 98, 99, 0], "letter": points("word", 2, 0x1018, 1)},
        {"q": points("m", 6, 0x1000, 4)},
        {"word": [97, 98, 122, 0]},
        {"letter": {"address": "0x0", "array": None, "frame": None, "position": None, "null": True}},
        {"done": True, "half": 0.5, "s": "{a = 1, b = 2}", "raw": {"address": "0x10", "array": None, "frame": None, "position": None}},
    ]
    values = [var("m", "array", "0x1000", 24, element="int", dims=[2, 3]), var("q", "pointer", "0x1040", 8),
              var("word", "array", "0x1018", 4, element="char", dims=[4]), var("letter", "pointer", "0x1048", 8),
              var("done", "bool", "0x1050", 1), var("half", "float", "0x1058", 8), var("s", "other", "0x1060", 8),
              var("raw", "pointer", "0x1068", 8)]
    steps = []
    for number, change in enumerate(changes, start=1):
        values = [dict(v, value=change.get(v["name"], v["value"])) for v in values]
        steps.append({"step": number, "sub": None, "function": "main", "line": 2 + number, "text": "line %d;" % number,
                      "read": "after", "frames": [{"function": "main", "line": 3 + number, "values": values}]})
    return {"source": "kinds.cpp", "program": "kinds", "debugger": "gdb", "debugger_version": "13.1", "exit_status": 0, "steps": steps}


def deep_walk():
    """A recursion deeper than the walk shows, cut by its timeout: main's table too wide for a phone, and the innermost
    call's cursor into it, whose arrow runs past the line that tells the frames left out. Step 1 is shallow; steps 2
    and 3 leave frames out."""
    def var(name, kind, address, size, value, **more):
        return {"name": name, "kind": kind, "declared": 1, "address": "0x%x" % address, "size": size, "value": value, **more}

    def down(n, *more):
        return {"function": "down", "line": 6, "values": [var("n", "int", 0x7000 - 0x100 * n, 4, n), *more]}

    tab = var("tab", "array", 0x9000, 160, list(range(40)), element="int", dims=[40])
    steps = []
    for number, (calls, left_out, position) in enumerate([(2, None, None), (5, {"frames": 6, "at": 3}, 30),
                                                          (5, {"frames": 7, "at": 3}, 31)], start=1):
        frames = [{"function": "main", "line": 13, "values": [tab, var("got", "int", 0x9100, 4, None)]}]
        deepest = calls + (left_out["frames"] if left_out else 0)
        shown = list(range(calls)) if not left_out else [0, 1] + list(range(deepest - 2, deepest))
        for n in shown:
            more = []
            if position is not None and n == shown[-1]:
                more = [var("p", "pointer", 0x6000, 8, {"address": "0x%x" % (0x9000 + 4 * position), "array": "tab", "frame": "main",
                                                        "position": position})]
            frames.append(down(n, *more))
        steps.append({"step": 1, "sub": number, "function": "down", "line": 6, "text": "trail[1] = down(n + 1);", "read": "after",
                      "frames": frames, "left_out": left_out})
    return {"source": "deep.cpp", "program": "deep", "debugger": "gdb", "debugger_version": "13.1", "exit_status": None,
            "end": {"kind": "cut", "by": "timeout", "seconds": 4.0}, "steps": steps}


def long_walk(count=100000):
    """An array of `count` elements: set whole, a cursor into its middle, one element set by its index, one through the
    cursor, then its last."""
    def var(name, kind, address, size, value, **more):
        return {"name": name, "kind": kind, "declared": 1, "address": "0x%x" % address, "size": size, "value": value, **more}

    base = 0x100000
    big = [1, 2, 3] + [0] * (count - 3)
    cursor = {"address": "0x%x" % (base + 4 * (count // 2)), "array": "big", "frame": "main", "position": count // 2}
    steps = []
    for number, (line, text, change, p) in enumerate([(3, "int big[N] = {1, 2, 3};", {}, None), (4, "int* p = big + N / 2;", {}, cursor),
                                                      (5, "big[5] = 7;", {5: 7}, cursor), (6, "*p = 4;", {count // 2: 4}, cursor),
                                                      (7, "big[N - 1] = 9;", {count - 1: 9}, cursor)], start=1):
        for k, x in change.items():
            big[k] = x
        values = [var("big", "array", base, 4 * count, list(big), element="int", dims=[count]), var("p", "pointer", 0x9000, 8, p)]
        steps.append({"step": number, "sub": None, "function": "main", "line": line, "text": text, "read": "after",
                      "frames": [{"function": "main", "line": line, "values": values}], "left_out": None})
    return {"source": "long.cpp", "program": "long", "debugger": "gdb", "debugger_version": "13.1", "exit_status": 0,
            "end": {"kind": "exit", "status": 0}, "steps": steps}


# programs of tests/programs whose arrows cross frames and rows: a pointer into each of two arrays, a
# write one past the end from a routine, two routines deep
FIXTURES = [("two_arrays", []), ("neighbour", ["--into"]), ("routine", ["--into"])]


def fixture_program(name):
    return os.path.join(os.environ["PROGRAMS"], "program_" + name)


def record_text(walk, index):
    return walk["steps"][index]["text"]


def support_line(walk, number):
    with open(walk["source"], encoding="utf-8") as f:
        return f.read().splitlines()[number - 1].strip()


def write_page(walk, folder, name="walk.html"):
    path = os.path.join(folder, name)
    with open(path, "w", encoding="utf-8") as f:
        f.write(page.page(walk))
    return path


@contextlib.contextmanager
def reworded():
    """Until the block ends, every word the rules give (walk/judge/rules.py and the expressions' reasons) marked by
    its key, as <key> ..., and n/a a further mark for not yet set: what judges by the rules says these instead."""
    saved = [(words, dict(words)) for words in (rules.MESSAGES, rules.KINDS, rules.EXPECTED, expressions.REASONS, rules.PAGE_REASONS)]
    for words, _ in saved:
        words.update({key: "<%s> %s" % (key, text) for key, text in words.items()})
    rules.UNSET_MARKS.add("n/a")
    try:
        yield
    finally:
        rules.UNSET_MARKS.discard("n/a")
        for words, kept in saved:
            words.update(kept)


def judged_in_page(browser, cases):
    """The page's verdict on each (column, step, written); a case its judge throws on is that case's failure alone."""
    return browser.js("return arguments[0].map(([c, s, w]) => { try { return window.pointerSteps.judgeCell(c, s, w); }"
                      " catch (err) { return {thrown: String(err)}; } })", cases)


# -- the browser ------------------------------------------------------------------------

LIVE = set()  # the browsers not yet closed
SCRATCH = tempfile.mkdtemp(prefix="page-test-")  # every page, picture and browser profile the tests make
atexit.register(shutil.rmtree, SCRATCH, ignore_errors=True)


def end_every_browser(*_):
    """Stopped from outside: kill what every browser started, then go (unittest would take an exit for a failure and go on)."""
    for browser in list(LIVE):
        browser.kill()
    shutil.rmtree(SCRATCH, ignore_errors=True)
    os._exit(143)  # pylint: disable=protected-access


class Browser:
    """Headless Chromium under chromedriver: quit when done, or killed with all it started past its deadline."""

    def __init__(self, seconds=BROWSER_SECONDS):
        from selenium import webdriver  # pylint: disable=import-outside-toplevel  # Debian's Python only
        from selenium.webdriver.chrome.service import Service  # pylint: disable=import-outside-toplevel

        self.profile = tempfile.mkdtemp(prefix="profile-", dir=SCRATCH)
        options = webdriver.ChromeOptions()
        options.binary_location = CHROMIUM
        for flag in ("--headless", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
                     "--disable-component-update", "--disable-sync", "--user-data-dir=" + self.profile, "--window-size=1400,1000"):
            options.add_argument(flag)
        if os.geteuid() == 0:
            options.add_argument("--no-sandbox")  # Chromium's sandbox refuses root
        options.set_capability("goog:loggingPrefs", {"browser": "ALL", "performance": "ALL"})
        self.service = Service(CHROMEDRIVER, popen_kw={"start_new_session": True})
        LIVE.add(self)
        self.timer = threading.Timer(seconds, self.expire)
        self.timer.daemon = True
        self.timer.start()
        try:
            self.driver = webdriver.Chrome(service=self.service, options=options)
        except BaseException:
            self.close()
            raise
        self.driver.set_page_load_timeout(60)
        self.driver.set_script_timeout(60)

    killed = False

    def expire(self):
        self.killed = True
        self.kill()

    def kill(self):
        process = getattr(self.service, "process", None)
        if process is not None:
            support.end(process)

    def close(self):
        self.timer.cancel()
        try:
            if getattr(self, "driver", None) is not None:
                self.driver.quit()
        finally:
            self.kill()  # whatever quit left behind
            LIVE.discard(self)
            shutil.rmtree(self.profile, ignore_errors=True)

    def open(self, path, hash_=""):
        # by way of a blank page: going to the same page with another #step= would only move it, keeping its state
        self.driver.get("about:blank")
        self.driver.get("file://" + path + hash_)

    def js(self, script, *args):
        return self.driver.execute_script(script, *args)

    def problems(self, pages):
        """Since the last call: console errors, requests the pages made beyond their own file, and any request to a network."""
        errors = ["console: " + e["message"] for e in self.driver.get_log("browser") if e["level"] in ("SEVERE", "ERROR")]
        for entry in self.driver.get_log("performance"):
            message = json.loads(entry["message"])["message"]
            if message["method"] != "Network.requestWillBeSent":
                continue
            url = message["params"]["request"]["url"].split("#")[0]
            by = message["params"].get("documentURL", "").split("#")[0]
            # the browser's own pages (chrome://) load their resources too: only ours must load nothing
            if re.match(r"(https?|wss?|ftp)://", url) or (by in pages and url != by and not url.startswith("data:")):
                errors.append("request: %s (by %s)" % (url, by))
        return errors


SNAPSHOT = """
const root = arguments[0] ? document.querySelector(arguments[0]) : document.getElementById("frames");
const cells = {};
for (const c of root.querySelectorAll(".cell[data-ref]:not(.ghost)")) {
  cells[c.dataset.ref] = {text: c.querySelector(".val").textContent, sr: c.querySelector(".sr").textContent,
                          changed: c.classList.contains("changed"), unset: c.classList.contains("unset")};
}
return {cells, where: document.getElementById("where").textContent, hash: location.hash,
        ran: [...document.querySelectorAll("#source li.ran")].map((li) => li.value),
        current: window.pointerSteps.current()};
"""

ARROWS = """
const root = arguments[0] ? document.querySelector(arguments[0]) : document.getElementById("frames");
const out = [];
for (const p of root.querySelectorAll("svg.arrows path[data-from]")) {
  const end = p.getPointAtLength(p.getTotalLength());
  const m = p.getScreenCTM();
  out.push({from: p.dataset.from, x: m.a * end.x + m.c * end.y + m.e, y: m.b * end.x + m.d * end.y + m.f});
}
const boxes = {};
for (const c of root.querySelectorAll(".cell[data-pos]")) {
  const depth = c.closest(".var").dataset.var;
  const r = c.querySelector(".box").getBoundingClientRect();
  boxes[depth + ":" + c.dataset.pos + (c.classList.contains("ghost") ? ":ghost" : "")] =
    {left: r.left, right: r.right, top: r.top, bottom: r.bottom, text: c.querySelector(".box").textContent};
}
return {arrows: out, boxes};
"""


ROUTES = """
const root = arguments[0] ? document.querySelector(arguments[0]) : document.getElementById("frames");
const rect = (n) => { const r = n.getBoundingClientRect(); return [r.left, r.top, r.right, r.bottom]; };
const obstacles = [];
// a box not yet made, or out of scope, only keeps its room unseen: no box an arrow must go round
for (const c of root.querySelectorAll(".cell")) if (!c.closest(".absent")) obstacles.push([c.dataset.ref || "gap", rect(c)]);
for (const n of root.querySelectorAll(".var > .name, .frame > h3")) if (!n.closest(".absent")) obstacles.push(["text " + n.textContent, rect(n)]);
for (const n of root.querySelectorAll(".outside-note")) if (n.textContent) obstacles.push(["note " + n.textContent, rect(n)]);
for (const n of root.querySelectorAll(".left-out")) obstacles.push(["text " + n.textContent, rect(n)]);
const arrows = [];
for (const p of root.querySelectorAll("svg.arrows path[data-from]")) {
  const m = p.getScreenCTM(), length = p.getTotalLength(), points = [];
  for (let d = 0; d <= length; d += Math.min(2, length)) {
    const q = p.getPointAtLength(d);
    points.push([m.a * q.x + m.c * q.y + m.e, m.b * q.x + m.d * q.y + m.f]);
  }
  arrows.push({from: p.dataset.ref, to: p.dataset.end, points});
}
return {arrows, obstacles, width: root.getBoundingClientRect().width};
"""

POSITIONS = """
const out = {};
for (const c of document.querySelectorAll("#frames .cell[data-ref]")) {
  const r = c.querySelector(".box").getBoundingClientRect();
  out[c.dataset.ref] = [r.left + scrollX, r.top + scrollY, r.width, r.height];
}
return out;
"""

DESKTOP, PHONE = (1280, 800), (390, 844)
LAPTOP = (1366, 768)


def inside(point, r, margin=0.0):
    return r[0] + margin < point[0] < r[2] - margin and r[1] + margin < point[1] < r[3] - margin


@contextlib.contextmanager
def printed_on_a4(test, name, walk, path):
    """The walk's page printed on A4: on as many pages as its steps call for at most (the count said on standard
    error), and within, the page as it prints."""
    test.browser.open(path)
    pages = pdf_pages(test.browser, PAPERS["A4"])
    print("\n%s: %d steps, the handout on %d pages of A4" % (name, len(walk["steps"]), pages), file=sys.stderr)
    test.assertLessEqual(pages, 1 + math.ceil(len(walk["steps"]) / STEPS_A_PAGE))
    test.browser.driver.execute_cdp_cmd("Emulation.setEmulatedMedia", {"media": "print"})
    try:
        test.browser.js("window.dispatchEvent(new Event('beforeprint'))")
        yield
    finally:
        test.browser.driver.execute_cdp_cmd("Emulation.setEmulatedMedia", {"media": ""})


class BrowserTest(unittest.TestCase):
    """One browser for the class; after each test, no console error and no request beyond the page itself."""

    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(dir=SCRATCH)
        cls.addClassCleanup(shutil.rmtree, cls.folder, ignore_errors=True)
        cls.browser = Browser()
        # a cleanup, not tearDownClass: it runs even when the rest of setUpClass fails
        cls.addClassCleanup(cls.browser.close)

    allowed = ()

    def tearDown(self):
        if self.browser.killed:
            self.fail("the browser was still busy after %d s: killed, with all it started" % BROWSER_SECONDS)
        self.assertEqual(self.browser.problems(["file://" + p for p in self.allowed]), [])

    def go(self, index):
        self.browser.js("window.pointerSteps.show(arguments[0])", index)

    def screen(self, size):
        """The page as a screen of that size shows it (a phone's as a phone's), until the test ends."""
        self.browser.driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", {
            "width": size[0], "height": size[1], "deviceScaleFactor": 1, "mobile": size == PHONE})
        self.addCleanup(self.browser.driver.execute_cdp_cmd, "Emulation.clearDeviceMetricsOverride", {})

    def assert_no_arrow_crosses_a_box(self, root=None):
        """Each arrow starts in its pointer's box and passes through no box, name or note but its own two boxes (and the
        structs' that hold the members it starts and ends on)."""
        seen = self.browser.js(ROUTES, root)
        boxes = dict(seen["obstacles"])
        for arrow in seen["arrows"]:
            self.assertTrue(inside(arrow["points"][0], boxes[arrow["from"]]), "%s's arrow starts outside its box" % arrow["from"])
            for name, r in seen["obstacles"]:
                if name in (arrow["from"], arrow["to"]) or name[:1].isdigit() and (holds(name, arrow["to"] or "") or holds(name, arrow["from"])):
                    continue
                crossing = [p for p in arrow["points"] if inside(p, r, 0.5)]
                self.assertFalse(crossing, "%s's arrow to %s passes through %s at %s" % (arrow["from"], arrow["to"], name, crossing[:1]))
        return seen

    def assert_axe_finds_nothing(self, cases):
        """axe-core, run inside the page, finds no violation in any case: (name, screen size, page, #step=, actions)."""
        axe = os.environ.get("AXE")
        if not axe or not os.path.exists(axe):
            self.skipTest("axe-core is not installed: its tests need npm (apt-get install npm), then the page.axe test installs it")
        with open(axe, encoding="utf-8") as f:
            engine = f.read()
        run = ("const done = arguments[arguments.length - 1];"
               " axe.run(document).then((r) => done(r.violations.map((v) => [v.id, v.help, v.nodes.slice(0, 3).map((n) => n.target.join(' '))])),"
               " (e) => done([['axe failed', String(e), []]]))")
        for name, size, path, hash_, actions in cases:
            with self.subTest(name, page=os.path.basename(path)):
                self.screen(size)
                self.browser.open(path, hash_)
                for act in actions:
                    act()
                self.browser.js(engine)
                self.assertEqual(self.browser.driver.execute_async_script(run), [])

    def assert_arrows_end_on_their_boxes(self, record, root=None):
        drawn = self.browser.js(ARROWS, root)
        wanted = pointed_boxes(record)
        self.assertEqual(sorted(a["from"] for a in drawn["arrows"]), sorted(ref.split(":")[1] for ref, _, _ in wanted))
        for ref, target, outside in wanted:
            depth, name, position = target.split(":")
            box = drawn["boxes"].get("%s:%s:%s%s" % (depth, name, position, ":ghost" if outside else ""))
            self.assertIsNotNone(box, "no %s box for %s at position %s" % ("dashed" if outside else "", ref, position))
            (arrow,) = [a for a in drawn["arrows"] if a["from"] == ref.split(":")[1]]
            # on the middle of its top or bottom edge, so that it cannot be read as its neighbour's
            self.assertTrue(box["left"] <= arrow["x"] <= box["right"], (arrow, box))
            self.assertLessEqual(abs(arrow["x"] - (box["left"] + box["right"]) / 2), 1.5, (arrow, box))
            self.assertTrue(min(abs(arrow["y"] - box["top"]), abs(arrow["y"] - box["bottom"])) <= 1.5, (arrow, box))
            if outside:
                self.assertIn("position %s" % position, box["text"])


class ShippedPage(BrowserTest):
    """A browser on the page of the shipped program's walk."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.walk = support.walk_json()
        cls.path = write_page(cls.walk, cls.folder)
        cls.allowed = (cls.path,)


class Page(BrowserTest):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.walk = support.walk_json()
        cls.into = support.walk_json(None, "--into-foo")
        cls.path = write_page(cls.walk, cls.folder)
        cls.into_path = write_page(cls.into, cls.folder, "into.html")
        cls.kinds = kinds_walk()
        cls.kinds_path = write_page(cls.kinds, cls.folder, "kinds.html")
        cls.fixtures = []
        for name, args in FIXTURES if os.environ.get("PROGRAMS") else []:  # the build's tests/programs, where it has them
            walk = support.walk_json(fixture_program(name), *args)
            cls.fixtures.append((walk, write_page(walk, cls.folder, name + ".html")))
        cls.allowed = (cls.path, cls.into_path, cls.kinds_path) + tuple(p for _, p in cls.fixtures)
        cls.walks = ((cls.walk, cls.path), (cls.into, cls.into_path), (cls.kinds, cls.kinds_path))

    def setUp(self):
        self.browser.open(self.path)

    def at(self, index, hash_):
        """Where the page stands once it has caught up with an address change, which arrives as an event."""
        deadline = time.monotonic() + 5
        while True:
            seen = self.browser.js(SNAPSHOT)
            if (seen["current"], seen["hash"]) == (index, hash_) or time.monotonic() >= deadline:
                return seen["current"], seen["hash"]
            time.sleep(0.05)

    def test_every_step_shows_the_records_values_and_marks_what_changed(self):
        for walk, path in self.walks:
            self.browser.open(path)
            previous = None
            for index, record in enumerate(walk["steps"]):
                with self.subTest(step=label(record)):
                    self.go(index)
                    seen = self.browser.js(SNAPSHOT)
                    wanted = expected_cells(record)
                    self.assertEqual({ref: c["text"] for ref, c in seen["cells"].items()}, expected_texts(record))
                    for ref, cell in seen["cells"].items():
                        # read aloud too: the name, the value or "not yet set", and whether the step changed it
                        name = wanted[ref][1]
                        spoken = "%s = %s%s" % (name, "not yet set" if cell["unset"] else cell["text"], ", changed by this step" if cell["changed"] else "")
                        self.assertEqual(cell["sr"], spoken)
                        self.assertEqual(cell["unset"], cell["text"] == UNSET)
                    self.assertEqual({ref for ref, c in seen["cells"].items() if c["changed"]}, expected_changes(record, previous))
                    self.assertEqual(seen["ran"], [record["line"]])
                    self.assertTrue(seen["where"].startswith("Step %s of " % label(record)), seen["where"])
                    self.assertIn("line %d" % record["line"], seen["where"])
                previous = record

    def test_every_arrow_ends_on_the_box_of_its_position(self):
        for walk, path in self.walks:
            self.browser.open(path)
            for index, record in enumerate(walk["steps"]):
                with self.subTest(step=label(record)):
                    self.go(index)
                    self.assert_arrows_end_on_their_boxes(record)

    def test_no_arrow_passes_through_another_box(self):
        walks = list(self.walks) + self.fixtures
        if not self.fixtures:
            print("\nno PROGRAMS: the arrows of tests/programs are not walked", file=sys.stderr)
        for walk, path in walks:
            self.browser.open(path)
            for index, record in enumerate(walk["steps"]):
                with self.subTest(page=os.path.basename(path), step=label(record)):
                    self.go(index)
                    seen = self.assert_no_arrow_crosses_a_box()
                    self.assertEqual(len(seen["arrows"]), len(pointed_boxes(record)))
        # drawn over the boxes, not under them
        layers = self.browser.js("const svg = getComputedStyle(document.querySelector('#frames svg.arrows')).zIndex;"
                                 "return [Number(svg), Math.max(...[...document.querySelectorAll('#frames .box')].map((b) => Number(getComputedStyle(b).zIndex) || 0))]")
        self.assertGreater(*layers)

    def test_boxes_keep_their_places_from_step_to_step(self):
        for size, walks in ((DESKTOP, self.walks), (PHONE, self.walks[:1])):
            self.screen(size)
            for walk, path in walks:
                self.browser.open(path)
                places = {}
                for index, record in enumerate(walk["steps"]):
                    self.go(index)
                    moved = []
                    for ref, place in self.browser.js(POSITIONS).items():
                        first = places.setdefault(ref, (label(record), place))
                        if max(abs(a - b) for a, b in zip(place, first[1])) >= 0.5:
                            moved.append("%s from %s at step %s to %s" % (ref, first[1], first[0], place))
                    with self.subTest(size=size, page=os.path.basename(path), step=label(record)):
                        self.assertEqual(moved, [])

    def test_the_line_that_ran_in_full_and_the_line_that_runs_next(self):
        lines = [r["line"] for r in self.walk["steps"]]
        for size in (DESKTOP, PHONE):
            self.screen(size)
            for index, record in enumerate(self.walk["steps"]):
                with self.subTest(size=size, step=label(record)):
                    self.go(index)
                    seen = self.browser.js("""
                        const code = document.getElementById('ran-code'), range = document.createRange();
                        const at = code.textContent.search(/\\S\\s*$/);  // the last character: the line's end is on view
                        range.setStart(code.firstChild, at);
                        range.setEnd(code.firstChild, at + 1);
                        const box = code.getBoundingClientRect();
                        const rects = [...range.getClientRects()].map((r) => [r.left, r.right, r.top, r.bottom]);
                        const mark = (li) => li && [li.value, getComputedStyle(li, '::before').content, getComputedStyle(li).outlineStyle];
                        return {ran: code.textContent, next: document.getElementById('next-code').textContent,
                                inside: rects.length > 0 && rects.every(([l, r, t, b]) => l >= box.left - 0.5 && r <= box.right + 0.5 && b <= box.bottom + 0.5) &&
                          box.left >= 0 && box.right <= innerWidth,
                                clipped: code.scrollWidth > code.clientWidth + 1,
                                marks: [mark(document.querySelector('#source li.ran')), mark(document.querySelector('#source li.next'))],
                                shown: document.getElementById('ran-line').getBoundingClientRect().bottom <= innerHeight};""")
                    self.assertEqual(seen["ran"], record["text"])
                    self.assertTrue(seen["inside"] and not seen["clipped"] and seen["shown"], seen)
                    ran, nxt = seen["marks"]
                    self.assertEqual(ran[0], record["line"])
                    if index + 1 < len(lines):
                        self.assertEqual(nxt[0], record["frames"][-1]["line"])
                        self.assertEqual(seen["next"], support_line(self.walk, record["frames"][-1]["line"]))
                        # two marks that do not read alike
                        self.assertNotEqual(ran[1:], nxt[1:])
                        self.assertNotEqual(ran[1], nxt[1])
        self.go(1)
        self.assertTrue(record_text(self.walk, 1).endswith("- 2 * sizeof *tab);"))

    def test_a_long_source_scrolls_its_pane_to_the_line_never_the_page(self):
        from selenium.webdriver.common.action_chains import ActionChains  # pylint: disable=import-outside-toplevel
        from selenium.webdriver.common.keys import Keys  # pylint: disable=import-outside-toplevel

        walk = synthetic_walk(6)
        walk["source"] = os.path.join(self.folder, "long.cpp")
        walk["lines"] = ["int line%d = %d;" % (n, n) for n in range(1, 401)]  # read once by the walk, as it reads its source
        for record, line in zip(walk["steps"], (12, 200, 390, 20, 380, 150)):
            record["line"] = line
        path = write_page(walk, self.folder, "long.html")
        self.allowed = self.allowed + (path,)
        for size, (index, record) in [(s, r) for s in (DESKTOP, PHONE) for r in enumerate(walk["steps"])]:
            with self.subTest(size=size, step=label(record)):
                if index == 0:
                    self.screen(size)
                    self.browser.open(path)
                self.go(index)
                seen = self.browser.js("""
                    const pane = document.getElementById('source-pane').getBoundingClientRect();
                    const li = document.querySelector('#source li.ran').getBoundingClientRect();
                    return [li.top >= pane.top && li.bottom <= pane.bottom, scrollY, document.querySelector('#source li.ran').value];""")
                self.assertEqual(seen, [True, 0, record["line"]])
        # the keys scroll the pane, and leave the step where it is
        self.browser.js("document.getElementById('source-pane').focus()")
        before = self.browser.js("return [document.getElementById('source-pane').scrollTop, window.pointerSteps.current()]")
        for keys in ((Keys.HOME,), (Keys.PAGE_DOWN, Keys.ARROW_DOWN, Keys.ARROW_RIGHT), (Keys.END,)):
            ActionChains(self.browser.driver).send_keys(*keys).perform()
            deadline = time.monotonic() + 5  # the browser scrolls smoothly: the pane gets there in its own time
            while True:
                after = self.browser.js("return [document.getElementById('source-pane').scrollTop, window.pointerSteps.current(), document.activeElement.id]")
                if after[0] != before[0] or time.monotonic() > deadline:
                    break
                time.sleep(0.05)
            with self.subTest(keys=keys):
                self.assertNotEqual(after[0], before[0])
                self.assertEqual(after[1:], [before[1], "source-pane"])
            before = after

    def test_a_phone_shows_the_variables_on_its_first_screen_without_sideways_scrolling(self):
        self.screen(PHONE)
        for walk, path in self.walks[:2]:
            self.browser.open(path)
            for index, record in enumerate(walk["steps"]):
                with self.subTest(page=os.path.basename(path), step=label(record)):
                    self.go(index)
                    seen = self.browser.js("""
                        const boxes = [...document.querySelectorAll('.frame[data-depth="0"] .box')].map((b) => b.getBoundingClientRect());
                        const header = document.querySelector('header.top').getBoundingClientRect();
                        return {wide: document.documentElement.scrollWidth, width: innerWidth, height: innerHeight,
                                right: Math.max(...boxes.map((r) => r.right)), bottom: Math.max(...boxes.map((r) => r.bottom)),
                                header: header.height, about: document.getElementById('about').textContent,
                                full: document.getElementById('about').title};""")
                    self.assertLessEqual(seen["wide"], seen["width"], "the page scrolls sideways")
                    self.assertLessEqual(seen["right"], seen["width"])
                    self.assertLessEqual(seen["bottom"], seen["height"], "main's variables are not all on the first screen")
                    self.assertLess(seen["header"], seen["height"] / 6)
                    self.assertNotIn(walk["program"], seen["about"])
                    self.assertIn(os.path.basename(walk["program"]), seen["about"])
                    self.assertIn(walk["program"], seen["full"])
        self.assert_no_arrow_crosses_a_box()

    def test_no_text_is_smaller_than_12_px(self):
        from selenium.webdriver.common.by import By  # pylint: disable=import-outside-toplevel

        small = """
            const out = [];
            const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
            for (let t = walker.nextNode(); t; t = walker.nextNode()) {
              const e = t.parentElement;
              if (!t.textContent.trim() || !e.getClientRects().length || e.closest('.sr, #print, [hidden]')) continue;
              const size = parseFloat(getComputedStyle(e).fontSize);
              if (size < 12) out.push([e.className || e.tagName, t.textContent.trim().slice(0, 30), size]);
            }
            return out;"""
        for size in (DESKTOP, PHONE):
            self.screen(size)
            for path, hash_ in ((self.path, "#step=2"), (self.into_path, "#step=3.3"), (self.kinds_path, "#step=4")):
                with self.subTest(size=size, page=os.path.basename(path)):
                    self.browser.open(path, hash_)
                    for toggle in ("addresses", "bytes"):
                        self.browser.driver.find_element(By.ID, toggle).click()
                    self.assertEqual(self.browser.js(small), [])
                    self.browser.driver.find_element(By.ID, "predict").click()
                    self.browser.js("document.querySelector('#frames input').value = '1'; document.getElementById('check').click()")
                    self.assertEqual(self.browser.js(small), [])

    def test_the_live_region_says_the_line_and_what_changed(self):
        previous = None
        for index, record in enumerate(self.walk["steps"]):
            with self.subTest(step=label(record)):
                self.go(index)
                said, live = self.browser.js("const a = document.getElementById('announce'); return [a.textContent, a.getAttribute('aria-live')]")
                self.assertEqual(live, "polite")
                self.assertTrue(said.startswith("Step %s of %s: line %d ran, %s. " % (label(record), label(self.walk["steps"][-1]), record["line"], record["text"])), said)
                cells = expected_cells(record)
                changes = sorted(expected_changes(record, previous), key=lambda ref: (ref.split(":")[1], int(ref.split(":")[2]) if ref.count(":") == 2 else 0))
                for ref in changes:
                    text, name = cells[ref]
                    self.assertIn("%s = %s" % (name, "not yet set" if text == UNSET else text), said)
                if not changes:
                    self.assertIn("Nothing changed.", said)
                previous = record

    def test_decorative_marks_are_not_read_aloud(self):
        from selenium.webdriver.common.by import By  # pylint: disable=import-outside-toplevel

        marks = "\u25b6\u25c0\u2731\u26a0\u2714\u2718\u2192"
        driver = self.browser.driver
        faults = write_page(Faults.walk_with_faults(), self.folder, "faults.html")
        self.allowed = self.allowed + (faults,)
        for path, hash_, predicting in ((self.path, "#step=2", False), (faults, "#step=3", False), (faults, "#step=5", False), (self.path, "#step=3", True)):
            with self.subTest(page=os.path.basename(path), step=hash_, predicting=predicting):
                self.browser.open(path, hash_)
                driver.find_element(By.ID, "addresses").click()
                if predicting:  # a right and a wrong guess, marked
                    driver.find_element(By.ID, "predict").click()
                    self.browser.js("const i = [...document.querySelectorAll('#frames input')]; i[0].value = 'tab+2'; i[1].value = '0';"
                                    " document.getElementById('check').click()")
                    self.assertEqual([li.get_attribute("class") for li in driver.find_elements(By.CSS_SELECTOR, "#verdicts li")], ["right", "wrong"])
                tree = driver.execute_cdp_cmd("Accessibility.getFullAXTree", {})
                read = [n["name"]["value"] for n in tree["nodes"] if not n.get("ignored") and n.get("name", {}).get("value")]
                self.assertTrue(read)
                self.assertEqual([text for text in read if any(m in text for m in marks)], [])
                shown = self.browser.js("return document.body.innerText")
                self.assertTrue(any(m in shown for m in marks), "no mark drawn to check")

    def test_axe_finds_no_violation(self):
        from selenium.webdriver.common.by import By  # pylint: disable=import-outside-toplevel

        driver = self.browser.driver

        def predicting():
            driver.find_element(By.ID, "predict").click()

        def answered():
            predicting()
            self.browser.js("document.querySelector('#frames input').value = '6x'; document.getElementById('check').click()")
            self.browser.js("document.querySelector('#frames input').value = '1'; document.getElementById('check').click()")

        cases = [
            ("a step", DESKTOP, self.path, "#step=2", []),
            ("addresses and bytes", DESKTOP, self.path, "#step=3", [lambda: driver.find_element(By.ID, "addresses").click(),
                                                                      lambda: driver.find_element(By.ID, "bytes").click()]),
            ("inside foo", DESKTOP, self.into_path, "#step=3.3", []),
            ("every kind of value", DESKTOP, self.kinds_path, "#step=4", []),
            ("guessing", DESKTOP, self.path, "#step=3", [predicting]),
            ("guessed", DESKTOP, self.path, "#step=3", [answered]),
            ("a phone", PHONE, self.path, "#step=2", []),
            # frames that scroll sideways, and a long array's runs left out
            ("frames wider than a phone", PHONE, write_page(deep_walk(), self.folder, "deep.html"), "#step=1.2", []),
            ("a long array", DESKTOP, write_page(long_walk(200), self.folder, "long200.html"), "#step=3", []),
        ]
        self.allowed = self.allowed + tuple(path for _, _, path, _, _ in cases)
        self.assert_axe_finds_nothing(cases)

    def test_the_bytes_view_shows_memory_in_order(self):
        from selenium.webdriver.common.by import By  # pylint: disable=import-outside-toplevel

        read = "return [...document.querySelectorAll('#memory tbody tr')].map((r) => [r.dataset.at, Number(r.dataset.size)," \
               " r.querySelector('.raw').textContent, r.querySelector('.what').textContent, r.className])"
        self.browser.open(self.path, "#step=2")
        self.assertTrue(self.browser.js("return document.getElementById('memory').hidden"))
        self.browser.driver.find_element(By.ID, "bytes").click()
        record = self.walk["steps"][1]
        rows = self.browser.js(read)
        addresses = [int(r[0], 16) for r in rows]
        self.assertEqual(addresses, sorted(addresses))
        for at, size, _, _, _ in rows:  # each row ends where the next begins
            self.assertEqual(rows.index(next(r for r in rows if r[0] == at)), addresses.index(int(at, 16)))
        for a, b in zip(rows, rows[1:]):
            self.assertEqual(int(a[0], 16) + a[1], int(b[0], 16), (a, b))
        values = {v["name"]: v for v in record["frames"][0]["values"]}

        def row_at(address):
            return next(r for r in rows if int(r[0], 16) == address)

        def little(n, size):
            return " ".join("%02x" % b for b in (n % 2 ** (8 * size)).to_bytes(size, "little"))

        tab, wsk = values["tab"], values["wsk"]
        for k, x in enumerate(tab["value"]):
            self.assertEqual(row_at(int(tab["address"], 16) + 4 * k)[2:4], [little(x, 4), "main's tab[%d] = %d" % (k, x)])
        held = int(wsk["value"]["address"], 16)
        self.assertEqual(row_at(int(wsk["address"], 16))[2], little(held, 8))
        self.assertEqual(row_at(int(values["b"]["address"], 16))[2], "?? ?? ?? ??")
        # where the cursor points: 8 bytes that are no variable's, right before tab[0]
        aimed = row_at(held)
        self.assertEqual((aimed[1], aimed[2], aimed[3]), (8, "8 bytes", "no variable's \u00b7 wsk points here"))
        self.assertEqual(held + 8, int(tab["address"], 16))
        self.assertIn("gap", aimed[4].split())
        # inside foo the same 8 bytes are cut from the stretch that runs on from foo's i
        index = [label(r) for r in self.into["steps"]].index("3.3")
        self.browser.open(self.into_path, "#step=3.3")
        self.browser.driver.find_element(By.ID, "bytes").click()
        rows = self.browser.js(read)
        (at,) = [k for k, r in enumerate(rows) if int(r[0], 16) == held]
        self.assertEqual(rows[at][1:4], [8, "8 bytes", "no variable's \u00b7 wsk points here"])
        self.assertEqual(int(rows[at - 1][0], 16) + rows[at - 1][1], held)
        foo = {v["name"]: v for v in self.into["steps"][index]["frames"][1]["values"]}
        self.assertLess(int(foo["i"]["address"], 16), int(rows[at - 1][0], 16))

    def test_before_the_table_the_cursor_points_at_a_box_unlike_one_not_yet_set_and_is_explained_there(self):
        self.go(1)
        (cursor,) = [(ref, target, outside) for ref, target, outside in pointed_boxes(self.walk["steps"][1]) if ref == "0:wsk"]
        self.assertEqual(cursor, ("0:wsk", "0:tab:-2", True))
        seen = self.browser.js("""
            const look = (c) => { const s = getComputedStyle(c.querySelector('.box'));
              return [s.borderTopStyle, s.backgroundImage, s.backgroundColor, c.querySelector('.box').textContent]; };
            const ghost = document.querySelector('.var[data-var="0:tab"] .cell.ghost[data-pos="-2"]');
            const other = document.querySelector('.var[data-var="0:tab"] .cell.ghost[data-pos="-1"]');
            const note = document.querySelector('.var[data-var="0:tab"] .outside-note[data-pointer="wsk"]');
            const row = ghost.closest('.row').getBoundingClientRect(), n = note.getBoundingClientRect();
            return {idx: ghost.querySelector('.idx').textContent, sr: ghost.querySelector('.sr').textContent, ghost: look(ghost),
                    other: look(other), unset: look(document.querySelector('[data-ref="0:b"]')), note: note.textContent,
                    above: n.bottom <= row.top && n.left <= row.left + 1 && n.bottom > row.top - 60};""")
        self.assertEqual(seen["idx"], "-2")
        self.assertEqual(seen["sr"], "position -2, outside tab: no variable the walk knows lies there")
        # an address outside the table is no variable not yet set: another border, no hatching, no dash
        self.assertEqual((seen["ghost"][0], seen["other"][0], seen["unset"][0]), ("dotted", "dotted", "dashed"))
        self.assertEqual((seen["ghost"][1], seen["other"][1]), ("none", "none"))
        self.assertNotEqual(seen["unset"][1], "none")
        self.assertNotIn(UNSET, seen["ghost"][3])
        # said where it is drawn, just above the array
        self.assertEqual(seen["note"], "wsk holds an address 2 ints before tab[0]; reading there is undefined.")
        self.assertTrue(seen["above"], seen)
        self.go(3)  # back inside: the line stays, empty, so that the table does not move
        self.assertEqual(self.browser.js("return document.querySelector('.outside-note[data-pointer=\"wsk\"]').textContent"), "")

    def test_addresses_on_demand_short_and_a_pointer_by_what_it_holds(self):
        from selenium.webdriver.common.by import By  # pylint: disable=import-outside-toplevel

        def short(address):
            digits = "%x" % address
            return "0x" + digits if len(digits) <= 4 else "\u2026" + digits[-4:]

        read = "return [...document.querySelectorAll('#frames .cell[data-ref]:not(.ghost)')].map((c) => [c.dataset.ref," \
               " ([...c.querySelectorAll('.addr .mark')].pop() || {textContent: ''}).textContent," \
               " c.querySelector('.addr').title, getComputedStyle(c.querySelector('.addr')).display," \
               " c.querySelector('.box').getBoundingClientRect().width])"
        for index in (1, 3):  # the cursor before the table, and inside it
            record = self.walk["steps"][index]
            wanted = {}
            for value in record["frames"][0]["values"]:
                if value["kind"] == "array":
                    size = value["size"] // count(value)
                    for k in range(count(value)):
                        at = int(value["address"], 16) + size * k
                        wanted["0:%s:%d" % (value["name"], k)] = (short(at), "at 0x%x" % at)
                elif value["kind"] == "pointer":  # the address it holds, not where it is kept
                    held = int(value["value"]["address"], 16)
                    wanted["0:" + value["name"]] = (short(held), "holds 0x%x" % held)
                else:
                    wanted["0:" + value["name"]] = (short(int(value["address"], 16)), "at " + value["address"])
            with self.subTest(step=label(record)):
                self.browser.open(self.path, "#step=" + label(record))
                hidden = self.browser.js(read)
                self.assertEqual({ref for ref, _, _, shown, _ in hidden if shown != "none"}, set())
                self.browser.driver.find_element(By.ID, "addresses").click()
                shown = self.browser.js(read)
                self.assertEqual({ref: (text, title) for ref, text, title, display, _ in shown if display != "none"}, wanted)
                # short enough that no cell grows to hold its address
                self.assertEqual({ref: width for ref, _, _, _, width in shown}, {ref: width for ref, _, _, _, width in hidden})

    def test_one_past_the_end_is_said_first_and_what_lies_there_second(self):
        self.browser.open(self.kinds_path, "#step=4")
        spoken, note = self.browser.js("return [document.querySelector('.var[data-var=\"0:m\"] .cell.ghost[data-pos=\"6\"] .sr').textContent,"
                                       " document.querySelector('.var[data-var=\"0:m\"] .outside-note[data-pointer=\"q\"]').textContent]")
        self.assertEqual(spoken, "position 6, outside m, one past its end: main's word[0] lies there")
        self.assertEqual(note, "q holds the address one past the end of m: it may be compared, not read. main's word[0] happens to lie there.")

    def test_keys_buttons_slider_and_address_reach_the_step(self):
        from selenium.webdriver.common.action_chains import ActionChains  # pylint: disable=import-outside-toplevel
        from selenium.webdriver.common.by import By  # pylint: disable=import-outside-toplevel
        from selenium.webdriver.common.keys import Keys  # pylint: disable=import-outside-toplevel

        driver = self.browser.driver
        last = len(self.walk["steps"]) - 1

        def press(key):
            ActionChains(driver).send_keys(key).perform()

        moves = [
            ("the address", lambda: self.browser.open(self.path, "#step=5"), 4),
            ("Right arrow", lambda: press(Keys.ARROW_RIGHT), 5),
            ("Left arrow", lambda: press(Keys.ARROW_LEFT), 4),
            ("End", lambda: press(Keys.END), last),
            ("Home", lambda: press(Keys.HOME), 0),
            ("Next", lambda: driver.find_element(By.ID, "next").click(), 1),
            ("Last", lambda: driver.find_element(By.ID, "last").click(), last),
            ("Previous", lambda: driver.find_element(By.ID, "prev").click(), last - 1),
            ("First", lambda: driver.find_element(By.ID, "first").click(), 0),
            ("slider", lambda: (self.browser.js("document.getElementById('slider').focus()"), press(Keys.ARROW_RIGHT * 3)), 3),
            ("a link's address", lambda: self.browser.js("location.hash = '#step=7'"), 6),
        ]
        for name, move, index in moves:
            with self.subTest(name):
                move()
                wanted = (index, "#step=%s" % label(self.walk["steps"][index]))
                self.assertEqual(self.at(*wanted), wanted)

    def test_focus_never_drops_to_the_pages_body(self):
        from selenium.webdriver.common.by import By  # pylint: disable=import-outside-toplevel
        from selenium.webdriver.common.keys import Keys  # pylint: disable=import-outside-toplevel

        last = len(self.walk["steps"]) - 1
        # (from step index, the button pressed by keyboard, where the page goes, where the focus goes)
        cases = [(1, "prev", 0, "next"), (1, "first", 0, "next"), (last - 1, "next", last, "prev"), (0, "last", last, "prev"), (3, "next", 4, "next")]
        for start, button, index, focused in cases:
            with self.subTest(start=start, button=button):
                self.go(start)
                self.browser.driver.find_element(By.ID, button).send_keys(Keys.ENTER)
                self.assertEqual(self.browser.js("return [window.pointerSteps.current(), document.activeElement.id]"), [index, focused])

    def test_the_address_opens_the_step_it_names(self):
        names = [label(r) for r in self.into["steps"]]
        self.assertIn("3.2", names)  # a step inside foo, as --into-foo makes
        for index, name in enumerate(names):
            with self.subTest(opened=name):
                self.browser.open(self.into_path, "#step=" + name)
                self.assertEqual(self.at(index, "#step=" + name), (index, "#step=" + name))
        for index, name in reversed(list(enumerate(names))):
            with self.subTest(changed=name):
                self.browser.js("location.hash = arguments[0]", "#step=" + name)
                self.assertEqual(self.at(index, "#step=" + name), (index, "#step=" + name))
        # a step the walk has not: opened, the first step; changed to, the step shown stays; the address names the step shown
        for path, wrong in ((self.into_path, "#step=99"), (self.into_path, "#step=3.9"), (self.path, "#step=3.2"),
                            (self.into_path, "#step=x"), (self.into_path, "#step=")):
            with self.subTest(unknown=wrong, page=os.path.basename(path)):
                self.browser.open(path, wrong)
                self.assertEqual(self.at(0, "#step=1"), (0, "#step=1"))
                self.go(4)
                shown = "#step=" + self.browser.js("return window.pointerSteps.labels[4]")
                self.browser.js("location.hash = arguments[0]", wrong)
                self.assertEqual(self.at(4, shown), (4, shown))

    def test_the_page_forbids_every_request(self):
        # a picture, a font and a fetch, each to an address that no network answers
        blocked = self.browser.driver.execute_async_script("""
            const done = arguments[arguments.length - 1];
            const seen = new Set();
            document.addEventListener("securitypolicyviolation", (e) => seen.add(e.effectiveDirective));
            new Image().src = "http://192.0.2.1/probe.png";
            new FontFace("probe", "url(http://192.0.2.1/probe.woff2)").load().catch(() => {});
            fetch("http://192.0.2.1/probe").catch(() => {});
            setTimeout(() => done([...seen].sort()), 2000);""")
        self.assertEqual(blocked, ["connect-src", "font-src", "img-src"])
        self.browser.problems([])  # the blocked probe's own report, not the page's


class Predicting(ShippedPage):

    def test_a_right_and_a_wrong_guess_are_marked_and_scored(self):
        from selenium.webdriver.common.by import By  # pylint: disable=import-outside-toplevel
        from selenium.webdriver.common.keys import Keys  # pylint: disable=import-outside-toplevel

        driver = self.browser.driver
        self.browser.open(self.path, "#step=3")
        driver.find_element(By.ID, "predict").click()
        record = self.walk["steps"][3]  # step 4 moves the cursor and sets b
        self.assertEqual(self.browser.js("return window.pointerSteps.current()"), 3)
        inputs = {i.get_attribute("data-column"): i for i in driver.find_elements(By.CSS_SELECTOR, "#frames input[data-column]")}
        self.assertEqual(sorted(inputs), sorted(ref.split(":")[1] for ref in expected_changes(record, self.walk["steps"][2])))
        # hidden until guessed: no value in the box, no arrow to where the cursor went
        self.assertEqual(self.browser.js("return document.querySelector('[data-ref=\"0:b\"] .val').textContent"), "")
        self.assertEqual(self.browser.js("return document.querySelectorAll('#frames path[data-from=\"wsk\"]').length"), 0)
        values = answers.values(record)
        right_b = str(values["b"]["value"])
        wrong_wsk = str(values["wsk"]["value"]["position"] + 1)
        wrong = answers.judge(answers.Cell(wrong_wsk, 2, "wsk"), values["wsk"], [])
        debugger_says = wrong.shown  # as --check words it, and its why
        why = hints.explain(wrong, hints.Walk(self.walk).facts(3, "wsk"), wrong_wsk).explained()
        # a guess that is no value is refused with the same words as --check, and scores nothing
        inputs["b"].send_keys("6x" + Keys.ENTER)
        refused = driver.find_element(By.CSS_SELECTOR, "#verdicts .error[data-ref=\"0:b\"]").text
        self.assertEqual(refused, "b: '6x' is not a number, a pointer's position (-2, tab+2), %s (not yet set) or ? (not asked)" % UNSET)
        self.assertEqual(driver.find_element(By.ID, "score").text, "")
        self.assertEqual(self.browser.js("return document.activeElement.dataset.column"), "b")
        inputs["b"].clear()
        inputs["b"].send_keys(right_b)
        inputs["wsk"].send_keys(wrong_wsk + Keys.ENTER)
        self.assertEqual(driver.find_element(By.ID, "score").text, "score: 1 of 2 right")
        self.assertEqual(self.browser.js("return document.activeElement.id"), "next")  # not dropped to the page's body
        marks = self.browser.js("return ['0:b', '0:wsk'].map((r) => { const c = document.querySelector('#frames [data-ref=\"' + r + '\"]');"
                                " return [c.classList.contains('right'), c.classList.contains('wrong'),"
                                " document.querySelector('#verdicts li[data-ref=\"' + r + '\"]').textContent, c.querySelector('.val').textContent]; })")
        self.assertEqual(marks, [[True, False, "b: \u2714 right: " + right_b, right_b],
                                 [False, True, "wsk: \u2718 wrong: you said %s, the debugger shows %s" % (wrong_wsk, debugger_says)
                                  + (" why: " + why if why else ""),
                                  pointer_text(values["wsk"]["value"])]])
        self.assert_arrows_end_on_their_boxes(record)  # shown again once answered
        # the next step asks again, and the score goes on
        driver.find_element(By.ID, "next").click()
        nxt = self.walk["steps"][4]
        (column,) = [ref.split(":")[1] for ref in expected_changes(nxt, record)]
        box = driver.find_element(By.CSS_SELECTOR, "#frames input[data-column=\"%s\"]" % column)
        box.send_keys(str(answers.values(nxt)[column]["value"]) + Keys.ENTER)
        self.assertEqual(driver.find_element(By.ID, "score").text, "score: 2 of 3 right")


    # (step's index, [(column, guess, the line --check gives it)]): a power, a shift, real division written as
    # a decimal, a slip no rule explains, a position written for a value, the step before
    TOLD = [
        (5, [("d", "1679616", "6 ^ 8 is 14: ^ is exclusive or, bit by bit, not a power")]),
        (7, [("d", "42", "14 << 3 is 112: << shifts 3 bits left, multiplying by 8, not by 3"),
             ("c", "2.67", "c is an integer: 8 / 3 is 2, because integer division drops the fraction"),
             ("e", "7", None)]),
        (3, [("b", "tab+2", "b is an integer: *wsk is the value wsk points at, tab[2] = 6, not its position 2"),
             ("wsk", "-2", "that is wsk before this step: line 24 makes it tab+2")]),
    ]

    def test_a_wrong_guess_is_told_what_check_tells(self):
        from selenium.webdriver.common.by import By  # pylint: disable=import-outside-toplevel
        from selenium.webdriver.common.keys import Keys  # pylint: disable=import-outside-toplevel

        driver = self.browser.driver
        facts = hints.Walk(self.walk)
        for index, guesses in self.TOLD:
            self.browser.open(self.path, "#step=%s" % label(self.walk["steps"][index - 1]))
            driver.find_element(By.ID, "predict").click()
            inputs = {i.get_attribute("data-column"): i for i in driver.find_elements(By.CSS_SELECTOR, "#frames input[data-column]")}
            for column, written, _ in guesses:
                inputs[column].send_keys(written)
            inputs[guesses[-1][0]].send_keys(Keys.ENTER)
            for column, written, told in guesses:
                with self.subTest(step=index + 1, column=column):
                    cell = answers.Cell(written, 0, column)
                    verdict = answers.judge(cell, answers.values(self.walk["steps"][index])[column], [])
                    self.assertEqual(hints.explain(verdict, facts.facts(index, column), cell.value_text).explained(), told)
                    # in the verdict's line of the list, not in the cell, which keeps its width
                    shown = self.browser.js("const h = document.querySelectorAll('#verdicts li[data-ref=\"0:%s\"] .hint');"
                                            " return [...h].map((n) => n.textContent);" % column)
                    self.assertEqual(shown, ["why: " + told] if told else [])
                    self.assertEqual(self.browser.js("return document.querySelectorAll('#frames .hint').length"), 0)

    def test_an_arrays_elements_are_guessed_one_by_one(self):
        from selenium.webdriver.common.by import By  # pylint: disable=import-outside-toplevel
        from selenium.webdriver.common.keys import Keys  # pylint: disable=import-outside-toplevel

        driver = self.browser.driver
        self.browser.open(self.path, "#step=2")
        driver.find_element(By.ID, "predict").click()
        record = self.walk["steps"][2]  # step 3: foo triples the first three elements
        changed = sorted(expected_changes(record, self.walk["steps"][1]))
        inputs = [driver.find_element(By.CSS_SELECTOR, '[data-ref="%s"] input' % ref) for ref in changed]
        self.assertEqual([i.get_attribute("data-column") for i in inputs], ["tab[%s]" % ref.split(":")[2] for ref in changed])
        tab = answers.values(record)["tab"]["value"]
        inputs[0].send_keys(str(tab[int(changed[0].split(":")[2])]))  # right
        inputs[1].send_keys("?")  # not asked
        inputs[-1].send_keys(str(tab[int(changed[-1].split(":")[2])] + 1) + Keys.ENTER)  # wrong
        self.assertEqual(driver.find_element(By.ID, "score").text, "score: 1 of 2 right")
        marks = self.browser.js("return arguments[0].map((r) => document.querySelector('[data-ref=\"' + r + '\"]').className)", changed)
        self.assertEqual([("right" in m.split(), "wrong" in m.split()) for m in marks], [(True, False)] + [(False, False)] * (len(changed) - 2) + [(False, True)])


    def test_fields_keep_the_cells_widths_and_verdicts_go_under_the_frame(self):
        from selenium.webdriver.common.by import By  # pylint: disable=import-outside-toplevel

        widths = "return Object.fromEntries([...document.querySelectorAll('#frames .cell[data-ref]')].map((c) =>" \
                 " [c.dataset.ref, c.querySelector('.box').getBoundingClientRect().width]))"
        driver = self.browser.driver
        for index in (2, 3):  # foo triples three elements; the cursor moves and b is set
            with self.subTest(step=label(self.walk["steps"][index])):
                self.browser.open(self.path, "#step=" + label(self.walk["steps"][index]))
                shown = self.browser.js(widths)
                self.browser.open(self.path, "#step=" + label(self.walk["steps"][index - 1]))
                driver.find_element(By.ID, "predict").click()
                self.assertEqual(self.browser.js("return window.pointerSteps.current()"), index)
                self.assertEqual(self.browser.js(widths), shown, "a field is wider or narrower than its cell")
                # wrong everywhere: the longest verdicts there are
                self.browser.js("for (const i of document.querySelectorAll('#frames input')) i.value = '12345';")
                driver.find_element(By.ID, "check").click()
                self.assertEqual(self.browser.js(widths), shown, "a verdict stretched its cell")
                frames, verdicts = self.browser.js("return [document.getElementById('frames').getBoundingClientRect().bottom,"
                                                   " document.getElementById('verdicts').getBoundingClientRect().top]")
                self.assertGreaterEqual(verdicts, frames)
                self.assertEqual(len(driver.find_elements(By.CSS_SELECTOR, "#verdicts li.wrong")), len(expected_changes(self.walk["steps"][index], self.walk["steps"][index - 1])))

    def test_a_question_does_not_look_changed(self):
        from selenium.webdriver.common.by import By  # pylint: disable=import-outside-toplevel

        look = "return [...document.querySelectorAll(arguments[0])].map((c) => { const s = getComputedStyle(c.querySelector('.box'));" \
               " return [c.className, s.backgroundColor, s.borderTopColor, getComputedStyle(c.querySelector('.box'), '::after').content]; })"
        for index, asks in ((2, 3), (3, 2)):  # foo's three elements; the cursor and b
            with self.subTest(step=label(self.walk["steps"][index])):
                self.browser.open(self.path, "#step=" + label(self.walk["steps"][index]))
                changed = self.browser.js(look, "#frames .cell.changed")
                self.assertEqual(len(changed), asks)
                self.browser.open(self.path, "#step=" + label(self.walk["steps"][index - 1]))
                self.browser.driver.find_element(By.ID, "predict").click()
                asked = self.browser.js(look, "#frames .cell.guess")
                self.assertEqual(len(asked), asks)
                for cls, background, border, after in asked:
                    self.assertNotIn("changed", cls.split())
                    self.assertNotIn((background, border), [(b, e) for _, b, e, _ in changed])
                    self.assertEqual(after, "none")

    def test_a_step_that_changes_nothing_asks_nothing(self):
        from selenium.webdriver.common.by import By  # pylint: disable=import-outside-toplevel

        steps = self.walk["steps"]
        quiet = [k for k in range(1, len(steps)) if not expected_changes(steps[k], steps[k - 1])]
        self.assertTrue(quiet, "the shipped walk has no step that changes nothing")
        driver = self.browser.driver
        self.browser.open(self.path, "#step=" + label(steps[quiet[0] - 1]))
        driver.find_element(By.ID, "predict").click()
        seen = self.browser.js("return [window.pointerSteps.current(), document.querySelectorAll('#frames input').length,"
                               " document.getElementById('ask').textContent, document.getElementById('check').hidden,"
                               " document.activeElement === document.body]")
        self.assertEqual(seen, [quiet[0], 0, "Line %d changes no variable: nothing to guess here. Go on with Next." % steps[quiet[0]]["line"], True, False])

    def test_the_ending_is_told_only_at_the_last_step(self):
        from selenium.webdriver.common.by import By  # pylint: disable=import-outside-toplevel

        told = "then the program exits with status %d." % self.walk["exit_status"]
        text = "return document.body.innerText"
        driver = self.browser.driver
        self.browser.open(self.path)
        for index in range(len(self.walk["steps"]) - 1):
            self.go(index)
            with self.subTest(step=index + 1):
                self.assertNotIn("exit", self.browser.js(text))
        self.go(len(self.walk["steps"]) - 1)
        self.assertIn(told, self.browser.js(text))
        # predicting the last step: the ending is part of the answer
        self.browser.open(self.path, "#step=" + label(self.walk["steps"][-2]))
        driver.find_element(By.ID, "predict").click()
        self.assertEqual(self.browser.js("return window.pointerSteps.current()"), len(self.walk["steps"]) - 1)
        self.assertNotIn("exit", self.browser.js(text))
        if driver.find_elements(By.CSS_SELECTOR, "#frames input"):
            driver.find_element(By.ID, "check").click()
        else:
            self.go(len(self.walk["steps"]) - 1)
        self.assertIn(told, self.browser.js(text))

    def test_step_one_is_predicted_from_before_anything_ran(self):
        from selenium.webdriver.common.by import By  # pylint: disable=import-outside-toplevel

        driver = self.browser.driver
        self.browser.open(self.path)
        driver.find_element(By.ID, "predict").click()
        record = self.walk["steps"][0]
        seen = self.browser.js("return [window.pointerSteps.current(), document.getElementById('where').textContent,"
                               " [...document.querySelectorAll('#frames input')].map((i) => i.dataset.column),"
                               " [...document.querySelectorAll('#frames .cell[data-ref]:not(.guess) .val')].map((v) => v.textContent),"
                               " document.querySelectorAll('#source li.ran').length, document.querySelector('#source li.next').value]")
        self.assertEqual(seen[0], 0)
        self.assertTrue(seen[1].startswith("Before anything ran: step 1 of "), seen[1])
        self.assertEqual(seen[2], ["tab[%d]" % k for k in range(6)])
        self.assertEqual(set(seen[3]), {UNSET})  # nothing has run: every other variable not yet set
        self.assertEqual(seen[4:], [0, record["line"]])
        for box, value in zip(driver.find_elements(By.CSS_SELECTOR, "#frames input"), support.fields(record)["tab"]):
            box.send_keys(str(value))
        driver.find_element(By.ID, "check").click()
        self.assertEqual(driver.find_element(By.ID, "score").text, "score: 6 of 6 right")
        self.assertEqual(self.browser.js("return document.activeElement.id"), "next")


def python_verdict(walk, column, step, written):
    """What --check says of one cell: the verdict the page must give it."""
    try:
        (mark,) = checking.check(answers.parse("step | %s\n%s | %s\n" % (column, step, written), "answers"), walk, "answers")
    except answers.TableError as err:
        return {"error": str(err)}
    verdict = {"right": mark.verdict.right, "shown": mark.verdict.shown}
    if mark.verdict.why:
        verdict.update(what=mark.verdict.what, why=mark.verdict.why)
    return verdict


class Judging(BrowserTest):
    """The page's judge against answers.py's, cell by cell: the same verdicts, and the same words for a cell that is no value."""

    # cells answers.py refuses, or judges by a rule no case of its own table reaches
    MORE = [
        ("tab[5]", "1", "0"),
        ("b", "2", "tab+1"),
        ("b", "2", "6x"),
        ("b", "2", "'a'"),
        ("tab", "1", "1,x!,2"),
        ("tab", "1", "1,2"),
        ("tab", "3", "3,1.5,6"),  # an element that is no integer
        ("tab", "1", "2,1.5,2"),  # ... after a wrong one: judged wrong, as Python's all() stops there
        ("x", "1", "abc"),
        ("x", "1", "3.1416"),
        ("x", "1", "1e-3"),
        ("ok", "2", "maybe"),
        ("ch", "1", "'ab'"),
        ("ch", "1", "'\\n'"),
        ("wsk", "2", "tab+"),
        ("wsk", "2", "1.5"),
        ("wsk", "2", "tab[-2]"),
        ("wsk", "2", "&tab-2"),
        ("wsk", "2", "-0x2"),
        ("wsk", "3", "tab"),
        ("s", "1", "{a = 1,  b = 2}"),
        ("s", "1", "{a=1}"),
        ("n", "2.1", "0x3"),
        ("p", "2.1", "tab"),
        ("tab", "2.1", "1,-3,2"),  # the routine's pointer, not main's array
        ("ch", "1", "'\\'"),
        ("b", "2", "9" * 5000),
        ("x", "1", "1." + "9" * 5000),
        ("wsk", "2", "tab+" + "9" * 500),
        ("b", "2", "\u0666"),  # a digit, but not an ASCII one
        ("wsk", "3", "\u00fcn\u00ef+3"),
        ("\u00fcn\u00ef", "3", "\u00fcn\u00ef"),
        ("\u00fcn\u00ef[0]", "3", "7"),
        ("x", "1", "1e-400"),
        ("wsk", "2", "`tab\u22122`"),
        ("tab", "1", "`1`, 2, 3"),  # backticks round one element only: no value
        ("ch", "1", "'a' 98"),  # a char and another's code
        ("b", "2", "inf"),
        ("wsk", "2", "(dangling)"),
        ("wsk", "2", "0x1000 (no array here)"),
    ]

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.path = write_page(test_answers.WALK, cls.folder)
        cls.allowed = (cls.path,)

    def python(self, column, step, written):
        return python_verdict(test_answers.WALK, column, step, written)

    def test_the_answers_table_of_cases(self):
        self.browser.open(self.path)
        cases = [(c, s, w) for c, s, w, _, _ in test_answers.Judging.CASES] + self.MORE + \
            [(c, s, w) for c, s, w, _ in test_answers.Judging.WRONG_KINDS]
        # a case the page's judge throws on is that case's failure, not the whole table's
        got = self.browser.js("return arguments[0].map(([c, s, w]) => { try { return window.pointerSteps.judgeCell(c, s, w); }"
                              " catch (err) { return {thrown: String(err)}; } })", cases)
        self.assertEqual(len(got), len(cases))
        for (column, step, written), page_verdict in zip(cases, got):
            with self.subTest(column=column, step=step, written=written):
                self.assertEqual(page_verdict, self.python(column, step, written))
        for (column, step, written, right, shown_), page_verdict in zip(test_answers.Judging.CASES, got):
            self.assertEqual(page_verdict, {"right": right, "shown": shown_})

    # cells written with the further mark n/a for not yet set, under reworded()
    REWORDED = [("b", "1", "n/a"), ("b", "2", "n/a"), ("tab", "1", "1, n/a, 2"), ("wsk", "1", "`n/a`")]

    def test_the_page_says_what_the_rules_data_says(self):
        # every word changed in the rules' data: the page judges and words each case as answers.py then does
        cases = [(c, s, w) for c, s, w, _, _ in test_answers.Judging.CASES] + self.MORE + \
            [(c, s, w) for c, s, w, _ in test_answers.Judging.WRONG_KINDS] + self.REWORDED
        with reworded():
            path = write_page(test_answers.WALK, self.folder, "reworded.html")
            self.allowed = self.allowed + (path,)
            self.browser.open(path)
            got = judged_in_page(self.browser, cases)
            for (column, step, written), page_verdict in zip(cases, got):
                with self.subTest(column=column, step=step, written=written):
                    self.assertEqual(page_verdict, self.python(column, step, written))
        said = json.dumps(got)
        for key in ("refused", "where", "no_value", "is_kind", "not_kind", "because", "not_expected", "too_long"):
            self.assertIn("<%s>" % key, said)  # the changed words reached the page
        self.assertEqual([v["right"] for v in got[-len(self.REWORDED):]], [True, False, False, True])

    # (a pattern's key, what it is tried on): ASCII digits only, a name's letters of any script, the blanks
    # each side counts (U+0085 is one, U+FEFF none), an escaped character of any kind but a newline
    SAMPLES = ["", "0", "-12", "+0x1F", "0X", "3.", ".5e-3", "1e+", "\u0666", "'a'", "'\\n'", "'\\\u2028'", "'\\\n'",
               "'ab'", '"kot"', '"k\\"o"', "tab", "&tab[2]", "& tab [ -2 ]", "tab+2", "tab\u0085+ 2", "tab\ufeff+2",
               "tab\x1c+2", "\u00fcn\u00ef-1", "x\u2160", "\u2160x", "_a1", "1a", "tab[0][1]", "{1, -3}", "1;2", "->", "#1",
               " \t", "\u3000x", "1.5e-3"]

    def test_each_pattern_reads_alike_in_the_page(self):
        self.browser.open(self.path)
        got = self.browser.js("const p = JSON.parse(document.getElementById('walk-data').textContent).rules.patterns;"
                              " const out = {}; for (const k in p) { const r = new RegExp('^(?:' + p[k] + ')$', 'u');"
                              " out[k] = arguments[0].map((t) => { const m = r.exec(t);"
                              " return m ? m.slice(1).map((g) => (g === undefined ? null : g)) : 'none'; }); } return out;",
                              self.SAMPLES)
        self.assertEqual(sorted(got), sorted(rules.PATTERNS))
        for key, pattern in rules.PATTERNS.items():
            for sample, page_match in zip(self.SAMPLES, got[key]):
                with self.subTest(pattern=key, sample=sample):
                    found = re.fullmatch(pattern, sample)
                    self.assertEqual(page_match, list(found.groups()) if found else "none")


OBJECT_BOXES = """
const out = {cells: {}, arrows: {}, freed: [], dangling: []};
for (const c of document.querySelectorAll("#frames .cell[data-ref]")) {
  const box = c.querySelector(":scope > .box"), r = box.getBoundingClientRect();
  const val = box.querySelector(":scope > .val");
  out.cells[c.dataset.ref] = {text: val ? val.textContent : null, sr: box.querySelector(":scope > .sr").textContent,
                              rect: [r.left, r.top, r.right, r.bottom], dangling: c.classList.contains("dangling")};
  if (c.classList.contains("dangling")) out.dangling.push(c.dataset.ref);
}
for (const p of document.querySelectorAll("#frames svg.arrows path[data-ref]")) {
  const m = p.getScreenCTM(), length = p.getTotalLength(), points = [];
  for (let d = 0; d <= length + 2; d += Math.min(2, length)) {
    const q = p.getPointAtLength(Math.min(d, length));
    points.push([m.a * q.x + m.c * q.y + m.e, m.b * q.x + m.d * q.y + m.f]);
  }
  const block = p.dataset.block ? document.querySelector('#frames .cell[data-ref="' + CSS.escape(p.dataset.end) + '"]').closest(".frame").getBoundingClientRect() : null;
  out.arrows[p.dataset.ref] = {to: p.dataset.end, points, dangling: p.classList.contains("dangling"),
                               block: block && [block.left, block.top, block.right, block.bottom]};
}
for (const f of document.querySelectorAll("#frames .frame.freed")) out.freed.push(f.dataset.frame);
out.refers = [...document.querySelectorAll("#frames .refers")].map((n) => n.textContent);
out.texts = [...document.querySelectorAll("#frames .var .text")].map((n) => n.textContent);
return out;
"""


class Objects(BrowserTest):
    """The pages of structs.cpp and heap.cpp, walked by the real debugger: a struct a box with a field a member, each
    arrow on what its pointer points at, a freed block marked and what still points into it dangling; predicted too."""

    # program, step: {box: (its text, or None for a struct's box; the start of what it is read aloud as)},
    # {pointer's box: the box its arrow ends on}, the frames marked freed, the pointers drawn dangling
    DRAWN = [
        ("structs", 9, {"0:pt": (None, "pt = {7, -3}"), "0:pt.x": ("7", "pt.x = 7, changed"), "0:pt.y": ("-3", "pt.y = -3"),
                        "0:items:1": (None, "items[1] = {4, {1, 1}}"), "0:items[1].at.x": ("1", "items[1].at.x = 1"),
                        "0:p": ("&pt", "p = &pt"), "0:py": ("&pt.y", "py = &pt.y"), "0:pp": ("&wsk", "pp = &wsk"),
                        "0:second": ("items+1", "second = items+1")},
         {"0:p": "0:pt", "0:py": "0:pt.y", "0:wsk": "0:pt.x", "0:second": "0:items:1", "0:pp": "0:wsk"}, [], []),
        ("heap", 10, {"1:#1:1": ("6", "#1[1] = 6"), "0:tab": ("#1 (dangling)", "tab = #1 (dangling)"),
                      "0:cur": ("#1+1 (dangling)", "cur = #1+1 (dangling)"), "0:z": ("#3", "z = #3")},
         {"0:tab": "1:#1:0", "0:cur": "1:#1:1", "0:m": "2:#2:0", "0:z": "3:#3:0"},
         ["new int[4], line 6, freed at step 10", "std::malloc(2 * sizeof(int)), line 10, freed at step 9"], ["0:tab", "0:cur", "0:m"]),
    ]

    @classmethod
    def setUpClass(cls):
        if not os.environ.get("PROGRAMS"):
            raise unittest.SkipTest("PROGRAMS names no folder of the build's tests/programs")
        super().setUpClass()
        cls.walks = {name: support.walk_json(fixture_program(name)) for name in ("structs", "heap", "edges")}
        cls.paths = {name: write_page(walk, cls.folder, name + ".html") for name, walk in cls.walks.items()}
        cls.allowed = tuple(cls.paths.values())

    def memory(self, name, step):
        """{address: [(bytes, what is there)]} of the page's bytes view at the step."""
        self.browser.open(self.paths[name], "#step=%d" % step)
        self.browser.driver.find_element("id", "bytes").click()
        rows = {}
        for at, raw, what in self.browser.js("return [...document.querySelectorAll('#memory tbody tr')].map((r) =>"
                                             " [r.dataset.at, r.querySelector('.raw').textContent, r.querySelector('.what').textContent])"):
            rows.setdefault(int(at, 16), []).append((raw, what.split(" \u00b7 ")[0]))
        return rows

    def test_the_bytes_view_shows_a_struct_member_by_member(self):
        for name, step in (("structs", 9), ("edges", 9)):
            record = next(r for r in self.walks[name]["steps"] if r["step"] == step and r["sub"] is None)
            rows = self.memory(name, step)
            for value in record["frames"][0]["values"]:
                if not value.get("fields"):
                    continue
                wholes = [value["value"]] if value["kind"] == "struct" else value["value"]
                each = value["size"] // len(wholes)
                for k, whole in enumerate(wholes):
                    label = value["name"] if value["kind"] == "struct" else "%s[%d]" % (value["name"], k)
                    for path, at, size, x in member_leaves(value["fields"], whole, label, int(value["address"], 16) + k * each):
                        with self.subTest(name, member=path):
                            self.assertIn((little(x, size), "main's %s = %d" % (path, x)), rows.get(at, []))

    def test_integers_a_double_cannot_hold_and_a_blank_char_exactly(self):
        # 2^53 + 1 each side of zero, as a long long and an unsigned one: a browser's number would round them
        wanted = {"0:blank": "' ' 32", "0:big": "-9007199254740993", "0:wide": "9007199254740993"}
        self.browser.open(self.paths["edges"], "#step=3")
        seen = self.browser.js(OBJECT_BOXES)["cells"]
        self.assertEqual({ref: seen[ref]["text"] for ref in wanted}, wanted)
        record = self.walks["edges"]["steps"][2]
        rows = self.memory("edges", 3)
        for value in record["frames"][0]["values"]:
            if value["name"] in ("blank", "big", "wide"):
                self.assertEqual(rows[int(value["address"], 16)], [(little(value["value"], value["size"]),
                                                                    "main's %s = %s" % (value["name"], wanted["0:" + value["name"]]))])
        verdicts = judged_in_page(self.browser, [["wide", "3", "9007199254740993"], ["wide", "3", "9007199254740992"],
                                                 ["big", "3", "-9007199254740993"], ["big", "3", "-9007199254740992"]])
        self.assertEqual([v.get("right") for v in verdicts], [True, False, True, False], verdicts)

    def test_members_arrows_freed_blocks_and_dangling_pointers(self):
        for name, step, cells, arrows, freed, dangling in self.DRAWN:
            with self.subTest(name):
                self.browser.open(self.paths[name], "#step=%d" % step)
                seen = self.browser.js(OBJECT_BOXES)
                for ref, (text, said) in cells.items():
                    self.assertIn(ref, seen["cells"], "no box for %s" % ref)
                    self.assertEqual(seen["cells"][ref]["text"], text, ref)
                    self.assertTrue(seen["cells"][ref]["sr"].startswith(said), (ref, seen["cells"][ref]["sr"]))
                self.assertEqual({ref: a["to"] for ref, a in seen["arrows"].items()}, arrows)
                for ref, arrow in seen["arrows"].items():
                    left, top, right, bottom = seen["cells"][arrow["to"]]["rect"]
                    x, y = arrow["points"][-1]
                    if arrow["block"]:
                        # at a heap block's start: on the block's own edge
                        self.assertTrue(on_edge((x, y), arrow["block"]), (ref, arrow["to"], (x, y), arrow["block"]))
                        continue
                    self.assertLessEqual(abs(x - (left + right) / 2), 1.5, (ref, arrow["to"]))
                    self.assertLessEqual(abs(y - bottom), 1.5, (ref, arrow["to"]))
                    # past no box but its own two and what holds its end
                    for other, cell in seen["cells"].items():
                        if other in (ref, arrow["to"]) or holds(other, arrow["to"]):
                            continue
                        crossing = [q for q in arrow["points"] if inside(q, cell["rect"], 0.5)]
                        self.assertFalse(crossing, "%s's arrow passes through %s at %s" % (ref, other, crossing[:1]))
                self.assertEqual(seen["freed"], freed)
                self.assertEqual(sorted(seen["dangling"]), sorted(dangling))
                self.assertEqual(sorted(r for r, a in seen["arrows"].items() if a["dangling"]), sorted(dangling))
        self.browser.open(self.paths["structs"], "#step=9")
        seen = self.browser.js(OBJECT_BOXES)
        self.assertEqual(seen["refers"], ["\u2192 items[1].qty"])

    def test_a_member_and_a_pointer_to_a_struct_are_predicted(self):
        # (the step the page stands at, {the field's column: (guess, right)}) of what the step after sets (step 1: of
        # itself): pt's members and the globals, py written &pt.y and &pt.x, pp as &wsk, pt.x through **pp
        for step, guesses in ((1, {"pt.x": ("1", True), "pt.y": ("3", False), "total": ("5", True), "bump's calls": ("0", True)}),
                              (2, {"py": ("&pt.y", True)}), (2, {"py": ("&pt.x", False)}), (7, {"pp": ("&wsk", True)}),
                              (8, {"pt.x": ("7", True)})):
            with self.subTest(step=step):
                self.browser.open(self.paths["structs"], "#step=%d" % step)
                self.browser.js("document.getElementById('predict').click()")
                fields = {f.get_attribute("data-column"): f for f in self.browser.driver.find_elements("css selector", "#frames input[data-column]")}
                self.assertEqual(sorted(fields), sorted(guesses))
                for column, (guess, _) in guesses.items():
                    fields[column].send_keys(guess)
                self.browser.js("document.getElementById('check').click()")
                verdicts = {li.find_element("css selector", "code").text: "right" in li.get_attribute("class").split()
                            for li in self.browser.driver.find_elements("css selector", "#verdicts li")}
                self.assertEqual(verdicts, {column: right for column, (_, right) in guesses.items()})


def member_leaves(fields, value, name, at):
    """(path, address, size, value) of each scalar member of a struct, nested ones and arrays of them too."""
    for f in fields:
        sub = None if value is None else value[f["name"]]
        path = "%s.%s" % (name, f["name"])
        if f["kind"] == "struct":
            yield from member_leaves(f["fields"], sub, path, at + f["offset"])
        else:
            yield path, at + f["offset"], f["size"], sub


def little(n, size):
    """An integer's bytes as the bytes view writes them, the low byte first."""
    return " ".join("%02x" % b for b in (n % 2 ** (8 * size)).to_bytes(size, "little"))


def holds(ref, member):
    """Whether the box ref holds the box member: 0:items:1 holds 0:items[1].at, 0:pt holds 0:pt.x."""
    depth, name = ref.split(":", 1)
    whole = "%s:%s" % (depth, name.replace(":", "[", 1) + "]" if ":" in name else name)
    return member != ref and (member.startswith(whole + ".") or member.startswith(whole + "["))


class JudgingObjects(BrowserTest):
    """The page's judge against answers.py's on walks of structs, heap blocks and text by the real debugger: columns
    and pointers written as expressions, a struct as {7, -3}, a char array as "kot"."""

    # program: [(column, step, written)]
    CASES = {
        "structs": [("pt.x", "9", "7"), ("pt.x", "9", "1"), ("pt", "9", "{7, -3}"), ("pt", "9", "{7, 3}"), ("pt", "9", "{7}"),
                    ("pt", "9", "{7, ?}"), ("pt", "9", "7, -3"), ("p->y", "10", "9"), ("items[1].qty", "9", "4"),
                    ("items[1].at", "9", "{1, 1}"), ("items", "9", "2, 0, 0, 4, 1, 1"), ("items", "9", "{2, {0, 0}}, {4, {1, 2}}"),
                    ("*wsk", "9", "7"), ("**pp", "9", "7"), ("*py", "9", "-3"), ("*p", "9", "{7, -3}"), ("p", "9", "&pt"),
                    ("p", "9", "&pt.x"), ("py", "9", "&pt.y"), ("py", "9", "&pt.x"), ("pp", "9", "&wsk"), ("pp", "9", "&p"),
                    ("second", "9", "items+1"), ("second", "9", "&items[1]"), ("second", "9", "1"), ("second", "9", "items"),
                    ("wsk", "9", "&pt.x"), ("wsk", "9", "p"), ("wsk", "9", "py - 1"), ("wsk", "9", "&nothing"), ("wsk", "9", "&pt.z"),
                    ("wsk", "9", "*pp"), ("r", "9", "4"), ("x", "9", "\u2014"), ("x", "9", "3"), ("total", "9", "5"),
                    ("second->qty", "9", "4"), ("second->at.x", "9", "1"), ("(*second).qty", "9", "4"), ("pt.z", "9", "1"),
                    ("pt.z", "9", "\u2014"), ("*pp", "9", "&pt.x"), ("wsk", "2", "\u2014"), ("p", "1", "&pt")],
        "heap": [("cur", "4", "tab+1"), ("cur", "4", "#1+1"), ("cur", "4", "tab"), ("cur", "4", "1"), ("cur", "4", "tab + 2"), ("cur", "4", "tab + *cur - 5"), ("cur", "4", "*cur - 5 + tab"),
                 ("*cur", "4", "6"), ("tab[1]", "4", "6"), ("#1", "4", "5, 6, \u2014, \u2014"), ("#1", "4", "5, 6, 0, 0"),
                 ("#1[0]", "4", "5"), ("m", "6", "#2"), ("m[0]", "6", "6"), ("cur", "10", "tab+1"), ("z", "8", "#3"),
                 ("cur", "10", "#1+1 (dangling)"), ("cur", "4", "#1+1 (dangling)"), ("tab", "10", "#1 (dangling)")],
        "heap_grid": [("corner", "19", "#1+5"), ("corner", "19", "&#1[1][2]"), ("#1", "19", "0, 1, 2; 3, 4, 5"), ("#1[1][2]", "19", "5"),
                      ("corner", "21", "#1+5 (dangling)")],
        "text": [("word", "1", '"kot"'), ("word", "1", '"ko"'), ("word", "1", "'k', 'o', 't', 0"), ("letter", "2", "word+1"),
                 ("letter", "2", "&word[1]"), ("letter", "2", "&word[2]"), ("*letter", "2", "'o'"), ("animal", "3", '"pies"'),
                 ("name", "4", '"ala"'), ("name", "4", '"ola"'), ("v", "5", "1, 2, 3"), ("v", "5", "{1, 2}"),
                 ("first", "6", "v"), ("first", "6", "v+1"), ("first", "7", "v (dangling)"), ("word[0]", "1", "'k' 107")],
    }

    @classmethod
    def setUpClass(cls):
        if not os.environ.get("PROGRAMS"):
            raise unittest.SkipTest("PROGRAMS names no folder of the build's tests/programs")
        super().setUpClass()
        cls.walks = {name: support.walk_json(fixture_program(name)) for name in cls.CASES}
        cls.paths = {name: write_page(walk, cls.folder, name + ".html") for name, walk in cls.walks.items()}
        cls.allowed = tuple(cls.paths.values())


    def test_the_same_verdicts_as_check(self):
        for name, cases in self.CASES.items():
            self.browser.open(self.paths[name])
            got = judged_in_page(self.browser, cases)
            for (column, step, written), page_verdict in zip(cases, got):
                with self.subTest(program=name, column=column, step=step, written=written):
                    self.assertEqual(page_verdict, python_verdict(self.walks[name], column, step, written))

    def test_the_page_says_what_the_rules_data_says(self):
        # every word changed in the rules' data, the expressions' reasons too: the page says what check then says
        said = []
        with reworded():
            for name, cases in self.CASES.items():
                path = write_page(self.walks[name], self.folder, name + "-reworded.html")
                self.allowed = self.allowed + (path,)
                self.browser.open(path)
                got = judged_in_page(self.browser, cases)
                said += got
                for (column, step, written), page_verdict in zip(cases, got):
                    with self.subTest(program=name, column=column, step=step, written=written):
                        self.assertEqual(page_verdict, python_verdict(self.walks[name], column, step, written))
        for key in ("names_nothing", "no_member", "leaves_written", "whole", "no_array"):
            self.assertIn("<%s>" % key, json.dumps(said))  # the changed words reached the page


def pdf_pages(browser, paper):
    """How many pages the browser prints the page on, on paper of (width, height) in inches."""
    printed = browser.driver.execute_cdp_cmd("Page.printToPDF", {"paperWidth": paper[0], "paperHeight": paper[1]})
    return len(re.findall(rb"/Type\s*/Page\b(?!s)", base64.b64decode(printed["data"])))


PAPERS = {"A4": (8.27, 11.69), "Letter": (8.5, 11)}


class Printing(ShippedPage):

    def print_media(self):
        self.browser.driver.execute_cdp_cmd("Emulation.setEmulatedMedia", {"media": "print"})
        self.addCleanup(self.browser.driver.execute_cdp_cmd, "Emulation.setEmulatedMedia", {"media": ""})

    def test_the_handout_has_the_source_once_a_legend_and_the_steps_on_few_pages(self):
        self.browser.open(self.path)
        for paper, size in PAPERS.items():
            with self.subTest(paper):
                self.assertLessEqual(pdf_pages(self.browser, size), 4)
        self.print_media()
        self.browser.js("window.dispatchEvent(new Event('beforeprint'))")
        laid = self.browser.js("""
            const shown = (n) => n && n.getClientRects().length > 0 && getComputedStyle(n).visibility === 'visible';
            const lists = [...document.querySelectorAll('#print ol')].filter(shown);
            return {lists: lists.map((l) => [...l.children].map((li) => [li.value, li.textContent])),
                    legend: shown(document.querySelector('#print .legend')) && document.querySelector('#print .legend').textContent,
                    sheet: document.querySelectorAll('#print table').length};""")
        with open(self.walk["source"], encoding="utf-8") as f:
            lines = f.read().splitlines()
        self.assertEqual(laid["lists"], [[[n, text or " "] for n, text in enumerate(lines, start=1)]])
        self.assertIn("not yet set", laid["legend"])
        self.assertEqual(laid["sheet"], 0)
        self.assertEqual(self.browser.js("return document.querySelectorAll('#print .left-out').length"), 0)  # a short walk's print is whole

    def test_the_worksheet_is_the_table_of_steps_with_empty_cells(self):
        from selenium.webdriver.common.by import By  # pylint: disable=import-outside-toplevel

        self.browser.open(self.path)
        # the button prints; the browser's own print dialog is not opened here
        self.browser.js("window.printed = 0; window.print = () => { window.printed++; window.dispatchEvent(new Event('beforeprint')); };")
        self.browser.driver.find_element(By.ID, "worksheet").click()
        self.assertEqual(self.browser.js("return window.printed"), 1)
        self.print_media()
        sheet = self.browser.js("""
            const t = document.querySelector('#print table.sheet');
            const r = t.getBoundingClientRect(), page = document.getElementById('print').getBoundingClientRect();
            return {head: [...t.querySelectorAll('thead th')].map((th) => th.textContent),
                    rows: [...t.querySelectorAll('tbody tr')].map((tr) => [...tr.children].map((c) => c.textContent)),
                    fits: r.right <= page.right + 0.5, steps: document.querySelectorAll('#print .step').length,
                    // each heading stands over its own column
                    columns: [...t.querySelectorAll('thead th')].every((th, k) => {
                      const a = th.getBoundingClientRect(), b = t.querySelector('tbody tr').children[k].getBoundingClientRect();
                      return Math.abs(a.left - b.left) < 1 && Math.abs(a.right - b.right) < 1 && a.bottom <= b.top + 1; })};""")
        names = ["tab"] + ["[%d]" % k for k in range(1, 6)]
        self.assertEqual(sheet["head"], ["step", "line", "source", "tab[0]"] + names[1:] + ["wsk", "b", "c", "d", "e"])
        self.assertEqual([r[:3] for r in sheet["rows"]], [[label(r), str(r["line"]), r["text"]] for r in self.walk["steps"]])
        self.assertEqual({c for r in sheet["rows"] for c in r[3:]}, {""})
        self.assertTrue(sheet["fits"])
        self.assertTrue(sheet["columns"])
        self.assertEqual(sheet["steps"], 0)
        self.browser.js("window.dispatchEvent(new Event('afterprint'))")
        for paper, size in PAPERS.items():
            with self.subTest(paper):
                self.assertLessEqual(pdf_pages(self.browser, size), 4)  # the handout again, as printing from the browser makes it
        self.assertEqual(self.browser.js("return document.querySelectorAll('#print table').length"), 0)

    def test_print_lays_out_every_step_one_after_another(self):
        self.browser.open(self.path)
        self.browser.driver.execute_cdp_cmd("Emulation.setEmulatedMedia", {"media": "print"})
        try:
            self.browser.js("window.dispatchEvent(new Event('beforeprint'))")
            laid = self.browser.js("""
                return {screen: getComputedStyle(document.querySelector('main.screen')).display,
                        steps: [...document.querySelectorAll('#print .step')].map((s) => [s.dataset.step,
                          s.querySelector('h2').textContent, getComputedStyle(s).visibility, s.getBoundingClientRect().top])};""")
            self.assertEqual(laid["screen"], "none")
            self.assertEqual([s[0] for s in laid["steps"]], [label(r) for r in self.walk["steps"]])
            tops = [s[3] for s in laid["steps"]]
            self.assertEqual(tops, sorted(tops), "the steps are not one after another")
            for (name, heading, visibility, _), record in zip(laid["steps"], self.walk["steps"]):
                with self.subTest(step=name):
                    self.assertEqual(heading, "Step %s, line %d" % (name, record["line"]))
                    self.assertEqual(visibility, "visible")
                    root = '#print .step[data-step="%s"] .frames' % name
                    cells = self.browser.js(SNAPSHOT, root)["cells"]
                    self.assertEqual({ref: c["text"] for ref, c in cells.items()}, expected_texts(record))
                    self.assert_arrows_end_on_their_boxes(record, root)
        finally:
            self.browser.driver.execute_cdp_cmd("Emulation.setEmulatedMedia", {"media": ""})


# A learner's own programs (tests/programs): (program, {the step that frees a block: the block}, whether it writes)
LEARNERS = [
    ("linked_list", {"19": "heap#3", "33": "heap#4", "37": "heap#5", "41": "heap#2", "45": "heap#1"}, False),
    ("growing_vector", {"8": "heap#1", "12": "heap#2"}, True),
    ("heap_grid", {"21": "heap#1"}, False),
    ("member_array", {}, False),
]
# A handout prints at least this many steps a page of A4, and its source and legend on one more.
STEPS_A_PAGE = 3
A4_WIDTH = 8.27 * 96  # in CSS pixels, before the printer's margins

PLACES = """
const out = {};
for (const c of document.querySelectorAll("#frames .cell[data-ref]")) {
  const r = c.querySelector(".box").getBoundingClientRect();
  out[c.dataset.ref] = [r.left + scrollX, r.top + scrollY, r.width, r.height];
}
for (const f of document.querySelectorAll("#frames .frame")) {
  const r = f.getBoundingClientRect();
  out["frame " + f.dataset.region] = [r.left + scrollX, r.top + scrollY];  // its width follows its title
}
return out;
"""

LINES = """
const mark = (which) => { const li = document.querySelector('#source li.' + which); return li ? li.value : null; };
return {ran: mark('ran'), next: mark('next'), next_what: document.getElementById('next-what').textContent,
        next_code: document.getElementById('next-code').textContent, next_shown: !document.getElementById('next-line').hidden,
        ran_code: document.getElementById('ran-code').textContent};
"""

FREED = """
return [...document.querySelectorAll('#frames .frame')].map((f) => [f.dataset.region, f.classList.contains('freed'),
  f.classList.contains('changed'), f.querySelector('h3').textContent, f.querySelector(':scope > .sr') ? f.querySelector(':scope > .sr').textContent : '']);
"""

# the boxes of text the print lays out, which no other may overlap
PRINTED_TEXTS = """
const shown = (n) => n.getClientRects().length > 0 && getComputedStyle(n).visibility === 'visible' && n.textContent.trim();
const out = [];
for (const n of document.querySelectorAll('#print .idx, #print .name, #print .val, #print h2, #print h3, #print .ran, #print .output')) {
  if (!shown(n) || n.closest('.sr')) continue;
  const r = n.getBoundingClientRect();
  out.push([n.className || n.tagName, n.textContent.trim().slice(0, 30), r.left, r.top, r.right, r.bottom,
            n.closest('.step') ? n.closest('.step').dataset.step : '']);
}
return out;
"""


class Learners(BrowserTest):
    """The pages of a learner's own programs, walked by the real debugger: a linked list, a vector that grows, a
    two-dimensional block, a struct with an array member. At every step the line that ran and the line that runs
    next; every box and frame where it was; a freed block marked at the step that frees it; the handout on A4."""

    @classmethod
    def setUpClass(cls):
        if not os.environ.get("PROGRAMS"):
            raise unittest.SkipTest("PROGRAMS names no folder of the build's tests/programs")
        super().setUpClass()
        cls.walks = {name: support.walk_json(fixture_program(name)) for name, _, _ in LEARNERS}
        cls.paths = {name: write_page(walk, cls.folder, name + ".html") for name, walk in cls.walks.items()}
        cls.allowed = tuple(cls.paths.values())

    def test_every_step_marks_the_line_that_ran_and_the_line_that_runs_next(self):
        for size in (LAPTOP, PHONE):
            self.screen(size)
            for name, _, _ in LEARNERS:
                walk = self.walks[name]
                self.browser.open(self.paths[name])
                steps = walk["steps"]
                for index, record in enumerate(steps):
                    with self.subTest(size=size, program=name, step=label(record)):
                        self.go(index)
                        seen = self.browser.js(LINES)
                        self.assertEqual((seen["ran"], seen["ran_code"]), (record["line"], record["text"]))
                        self.assertTrue(seen["next_shown"])
                        if index + 1 < len(steps):
                            nxt = record["frames"][-1]["line"]
                            self.assertEqual([seen["next"], seen["next_what"], seen["next_code"]],
                                             [nxt, "line %d runs next:" % nxt, support_line(walk, nxt)])
                        else:
                            self.assertEqual(seen["next_what"], "then the program exits with status %d." % walk["exit_status"])

    def test_boxes_and_frames_keep_their_places_from_step_to_step(self):
        for size in (LAPTOP, PHONE):
            self.screen(size)
            for name, _, _ in LEARNERS:
                self.browser.open(self.paths[name])
                places = {}
                for index, record in enumerate(self.walks[name]["steps"]):
                    self.go(index)
                    moved = []
                    for ref, place in self.browser.js(PLACES).items():
                        first = places.setdefault(ref, (label(record), place))
                        if max(abs(a - b) for a, b in zip(place, first[1])) >= 0.5:
                            moved.append("%s from %s at step %s to %s" % (ref, first[1], first[0], place))
                    with self.subTest(size=size, program=name, step=label(record)):
                        self.assertEqual(moved, [])

    def test_a_freed_block_is_marked_at_the_step_that_frees_it(self):
        for name, freeing, _ in LEARNERS:
            walk = self.walks[name]
            # the table's steps are those the records free a block at
            self.assertEqual({label(r): g["id"] for r in walk["steps"] for g in r.get("regions", []) if g.get("freed") == label(r)},
                             freeing)
            self.browser.open(self.paths[name])
            for index, record in enumerate(walk["steps"]):
                with self.subTest(program=name, step=label(record)):
                    self.go(index)
                    frames = {region: (freed, changed, title, said) for region, freed, changed, title, said in self.browser.js(FREED)}
                    wanted = {g["id"]: g.get("freed") for g in record.get("regions", []) if g["kind"] == "heap"}
                    self.assertEqual({region: f[0] for region, f in frames.items() if region in wanted},
                                     {region: bool(freed) for region, freed in wanted.items()})
                    # the step that frees it marks it, as it marks a value it changes; no other step does
                    self.assertEqual({region for region, f in frames.items() if f[1]}, {freeing[label(record)]} if label(record) in freeing else set())
                    if label(record) in freeing:
                        freed = frames[freeing[label(record)]]
                        self.assertIn("freed by this step", freed[2] + freed[3])
                        said = self.browser.js("return document.getElementById('announce').textContent")
                        self.assertIn("#%s freed" % freeing[label(record)].split("#")[1], said)

    def test_the_handout_on_a4_in_proportion_to_the_walk_its_labels_apart_and_the_output_in_it(self):
        for name, _, writes in LEARNERS:
            walk = self.walks[name]
            with self.subTest(program=name), printed_on_a4(self, name, walk, self.paths[name]):
                texts = self.browser.js(PRINTED_TEXTS)
                self.assertTrue(texts)
                overlaps = [(a[:2], b[:2]) for k, a in enumerate(texts) for b in texts[k + 1:]
                            if min(a[4], b[4]) - max(a[2], b[2]) > 1 and min(a[5], b[5]) - max(a[3], b[3]) > 1]
                self.assertEqual(overlaps, [])
                width = self.browser.js("return document.getElementById('print').scrollWidth")
                self.assertLessEqual(width, A4_WIDTH)
                # nothing reaches past the handout's last line, to print a blank page after it
                below = self.browser.js("const end = document.getElementById('print').getBoundingClientRect().bottom + scrollY;"
                                        " return [...document.querySelectorAll('body *')].filter((n) => n.getBoundingClientRect().height > 0"
                                        " && n.getBoundingClientRect().bottom + scrollY > end + 1).map((n) => n.tagName + '.' + n.getAttribute('class'))")
                self.assertEqual(below, [])
                printed = self.browser.js("return document.getElementById('print').textContent")
                output = "".join((r.get("console") or {}).get("output", "") for r in walk["steps"])
                self.assertEqual(bool(output), writes)
                for line in output.splitlines():
                    self.assertIn(line, printed)

    def test_the_worksheet_is_as_wide_as_a4_each_column_once(self):
        for name, _, _ in LEARNERS:
            with self.subTest(program=name):
                self.browser.open(self.paths[name])
                self.browser.driver.execute_cdp_cmd("Emulation.setEmulatedMedia", {"media": "print"})
                try:
                    seen = self.browser.js("window.pointerSteps.printAs('worksheet'); const t = [...document.querySelectorAll('#print table.sheet')];"
                                           " return [t.flatMap((s) => [...s.querySelectorAll('thead th.column')].map((th) => th.dataset.column)),"
                                           " Math.max(...t.map((s) => s.getBoundingClientRect().width)), document.getElementById('print').scrollWidth,"
                                           " t.map((s) => s.querySelectorAll('tbody tr').length)]")
                finally:
                    self.browser.driver.execute_cdp_cmd("Emulation.setEmulatedMedia", {"media": ""})
                columns, width, whole, rows = seen
                self.assertEqual(sorted(columns), sorted(set(columns)))
                self.assertLessEqual(max(width, whole), A4_WIDTH)
                self.assertEqual(set(rows), {len(self.walks[name]["steps"])})  # each table a row a step
                # every variable of the walk has its column
                names = {v["name"] for r in self.walks[name]["steps"] for h in r["frames"] + r.get("regions", []) for v in h["values"]}
                self.assertEqual({c.split("[")[0] for c in columns}, names)

    def test_a_guess_written_as_the_page_shows_the_value_is_right(self):
        from selenium.webdriver.common.by import By  # pylint: disable=import-outside-toplevel

        for name, _, _ in LEARNERS:
            walk = self.walks[name]
            self.browser.open(self.paths[name])
            shown = []  # each step's boxes as the page shows them once it has run
            for index in range(len(walk["steps"])):
                self.go(index)
                shown.append(self.browser.js("return Object.fromEntries([...document.querySelectorAll('#frames .cell[data-ref]')]"
                                             ".filter((c) => c.querySelector(':scope > .box > .val')).map((c) => [c.dataset.ref,"
                                             " c.querySelector(':scope > .box > .val').textContent]))"))
            self.go(0)
            self.browser.driver.find_element(By.ID, "predict").click()
            for index, record in enumerate(walk["steps"]):
                self.go(index)
                asked = self.browser.js("return [...document.querySelectorAll('#frames input[data-column]')].map((i) => i.closest('.cell').dataset.ref)")
                if not asked:
                    continue
                self.browser.js("for (const i of document.querySelectorAll('#frames input[data-column]'))"
                                " i.value = arguments[0][i.closest('.cell').dataset.ref];"
                                " document.getElementById('check').click()", shown[index])
                verdicts = self.browser.js("return [...document.querySelectorAll('#verdicts li')].map((li) => [li.className, li.textContent])")
                with self.subTest(program=name, step=label(record)):
                    self.assertEqual(len(verdicts), len(asked), verdicts)
                    self.assertEqual([v for v in verdicts if v[0] != "right"], [])

    def test_a_phone_wraps_its_rows_and_shows_the_step_on_its_first_screen(self):
        self.screen(PHONE)
        for name, _, _ in LEARNERS:
            walk = self.walks[name]
            self.browser.open(self.paths[name])
            for index, record in enumerate(walk["steps"]):
                with self.subTest(program=name, step=label(record)):
                    self.go(index)
                    seen = self.browser.js("""
                        const boxes = [...document.querySelectorAll('#frames .box')].map((b) => b.getBoundingClientRect());
                        // the frames' own: a block may lie below, as many blocks as a list has nodes
                        const changed = [...document.querySelectorAll('#frames .frame[data-holder="frame"] .cell.changed .box')].map((b) => b.getBoundingClientRect());
                        return {wide: document.documentElement.scrollWidth, width: innerWidth, height: innerHeight,
                                frames: document.getElementById('frames').scrollWidth - document.getElementById('frames').clientWidth,
                                right: Math.max(0, ...boxes.map((r) => r.right)), changed: Math.max(0, ...changed.map((r) => r.bottom)),
                                lines: document.getElementById('next-line').getBoundingClientRect().bottom};""")
                    self.assertLessEqual(seen["wide"], seen["width"], "the page scrolls sideways")
                    self.assertLessEqual(seen["frames"], 0, "the frames scroll sideways")
                    self.assertLessEqual(seen["right"], seen["width"])
                    self.assertLessEqual(seen["lines"], seen["height"])
                    self.assertLessEqual(seen["changed"], seen["height"], "what the step changed is below the first screen")
                    self.assert_no_arrow_crosses_a_box()

    def test_the_bytes_view_shows_a_structs_members_by_their_bytes(self):
        from selenium.webdriver.common.by import By  # pylint: disable=import-outside-toplevel

        walk = self.walks["member_array"]
        index = [label(r) for r in walk["steps"]].index("12")
        self.browser.open(self.paths["member_array"], "#step=12")
        self.browser.driver.find_element(By.ID, "bytes").click()
        rows = self.browser.js("return [...document.querySelectorAll('#memory tbody tr')].map((r) => [r.dataset.at, Number(r.dataset.size),"
                               " r.querySelector('.raw').textContent, r.querySelector('.what').textContent])")
        self.assertEqual([r for r in rows if "[object" in r[3]], [])
        for a, b in zip(rows, rows[1:]):
            self.assertEqual(int(a[0], 16) + a[1], int(b[0], 16), (a, b))  # each row ends where the next begins
        s = next(v for v in walk["steps"][index]["frames"][0]["values"] if v["name"] == "s")
        fields = {f["name"]: f for f in s["fields"]}
        base = int(s["address"], 16)
        wanted = {}
        for name, field in fields.items():
            items = s["value"][name] if isinstance(s["value"][name], list) else [s["value"][name]]
            size = field["size"] // len(items)
            for k, x in enumerate(items):
                at = base + field["offset"] + size * k
                wanted["0x%x" % at] = " ".join("%02x" % b for b in (x % 2 ** (8 * size)).to_bytes(size, "little"))
        self.assertEqual({at: raw for at, _, raw, _ in rows if at in wanted}, wanted)

    def test_axe_finds_no_violation_on_a_learners_pages(self):
        from selenium.webdriver.common.by import By  # pylint: disable=import-outside-toplevel

        driver = self.browser.driver

        def click(element):
            return lambda: driver.find_element(By.ID, element).click()

        def guessed():
            click("predict")()
            self.browser.js("for (const i of document.querySelectorAll('#frames input')) i.value = '1'; document.getElementById('check').click()")

        cases = []
        for name, freeing, _ in LEARNERS:
            path = self.paths[name]
            middle = label(self.walks[name]["steps"][len(self.walks[name]["steps"]) // 2])
            cases += [("a step", LAPTOP, path, "#step=" + middle, []),
                      ("addresses and bytes", LAPTOP, path, "#step=" + middle, [click("addresses"), click("bytes")]),
                      ("guessing", LAPTOP, path, "#step=" + middle, [click("predict")]),
                      ("guessed", LAPTOP, path, "#step=" + middle, [guessed]),
                      ("a phone", PHONE, path, "#step=" + middle, [])]
            cases += [("the step that frees a block", LAPTOP, path, "#step=" + step, []) for step in sorted(freeing)[:1]]
        self.assert_axe_finds_nothing(cases)

    def test_a_laptops_screen_shows_every_box(self):
        self.screen(LAPTOP)
        walks = dict(self.walks, **{name: support.walk_json(fixture_program(name)) for name in ("heap", "structs")})
        for name, walk in walks.items():
            path = self.paths.get(name) or write_page(walk, self.folder, name + ".html")
            self.allowed = self.allowed + (path,)
            self.browser.open(path)
            for index, record in enumerate(walk["steps"]):
                with self.subTest(program=name, step=label(record)):
                    self.go(index)
                    seen = self.browser.js("const f = document.getElementById('frames'); return [f.scrollWidth, f.clientWidth,"
                                           " document.documentElement.scrollWidth, innerWidth]")
                    self.assertLessEqual(seen[0], seen[1], "the frames are cut off on the right")
                    self.assertLessEqual(seen[2], seen[3])


class Faults(BrowserTest):
    """Undefined behaviour and a signal, each marked on its own step and only there, in words as well as colour."""

    WRITE = {"kind": "write", "text": "main wrote position 9 of tab: past its end", "lives": "main's i",
             "array": "tab", "positions": [9]}

    @classmethod
    def walk_with_faults(cls):
        walk = synthetic_walk(5)
        walk["steps"][1]["faults"] = ["tab[8] is read: one past the end of tab"]  # a fault as plain text
        walk["steps"][2]["faults"] = [cls.WRITE]  # ... and as the walk's record of a write
        walk["steps"][4]["stop"] = {"kind": "signal", "signal": "SIGSEGV", "address": "0x0"}
        walk["end"] = {"kind": "signal", "signal": "SIGSEGV"}
        return walk

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.walk = cls.walk_with_faults()
        cls.path = write_page(cls.walk, cls.folder)
        cls.allowed = (cls.path,)

    def test_each_mark_stands_on_its_step(self):
        self.browser.open(self.path)
        notes = [[], ["Undefined behaviour at this step: tab[8] is read: one past the end of tab"],
                 ["Undefined behaviour at this step: " + self.WRITE["text"]], [], ["The program was stopped by SIGSEGV at address 0x0"]]
        boxes = [[], [], [["0:tab:9", "position 9, outside tab: main's i lies there; undefined behaviour: " + self.WRITE["text"]]], [], []]
        made = pictures.pictures(self.walk)
        for index, (wanted, marked) in enumerate(zip(notes, boxes)):
            with self.subTest(step=index + 1):
                self.go(index)
                seen = self.browser.js("return [[...document.querySelectorAll('#notes p')].map((p) => p.textContent),"
                                       " [...document.querySelectorAll('#frames .cell.fault')].map((c) =>"
                                       " [c.closest('.var').dataset.var + ':' + c.dataset.pos, c.querySelector('.sr').textContent])]")
                self.assertEqual(seen, [["\u26a0 " + n for n in wanted], marked])
                root = ET.fromstring(made["step-%02d.svg" % (index + 1)])
                texts = [t.text for t in root.iter("{%s}text" % NS["svg"]) if t.text.startswith("\u26a0 ")]
                self.assertEqual(texts, ["\u26a0 " + n.replace("Undefined behaviour at this step", "undefined behaviour")
                                         .replace("The program was stopped", "stopped").replace(" at address", " at") for n in wanted])
                faulty = [[r.get("data-ref").replace("ghost:", ""), r.find("svg:title", NS).text]
                          for r in root.iter("{%s}rect" % NS["svg"]) if r.get("data-ref") and "fault" in (r.get("class") or "").split()]
                self.assertEqual(faulty, marked)


class DeepStack(BrowserTest):
    """A deep stack's frames left out, a table wider than the screen, and a walk its timeout cut."""

    CUT = "then cut at step 1.3 after 4 s: the walk took longer than its --timeout; give it a longer --timeout to see the rest."

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.walk = deep_walk()
        cls.path = write_page(cls.walk, cls.folder, "deep.html")
        cls.allowed = (cls.path,)

    def test_the_frames_left_out_are_told_between_the_frames_drawn(self):
        for size in (DESKTOP, PHONE):
            self.screen(size)
            self.browser.open(self.path)
            for index, record in enumerate(self.walk["steps"]):
                with self.subTest(size=size, step=label(record)):
                    self.go(index)
                    seen = self.browser.js("""
                        const frames = document.getElementById('frames');
                        const order = [...frames.children].filter((n) => !n.matches('svg')).map((n) =>
                            n.matches('.left-out') ? n.textContent : n.dataset.frame + ':' + n.dataset.depth);
                        const line = frames.querySelector('.left-out');
                        const at = (n) => n && n.getBoundingClientRect();
                        const title = at(frames.querySelector('.frame h3'));
                        return {order, line: line && [at(line).left, at(line).top, at(line).bottom], title: title.left,
                                summary: document.getElementById('summary').textContent};""")
                    drawn = ["main:0"] + ["down:%d" % d for d in range(1, len(record["frames"]))]
                    left_out = record["left_out"]
                    if left_out is None:
                        self.assertEqual(seen["order"], drawn)
                        self.assertIsNone(seen["line"])
                        self.assertNotIn("left out", seen["summary"])
                    else:
                        told = "\u2026 %d frames left out \u2026" % left_out["frames"]
                        self.assertEqual(seen["order"], drawn[:left_out["at"]] + [told] + drawn[left_out["at"]:])
                        self.assertIn("%d frames left out" % left_out["frames"], seen["summary"])
                        # past the gutter the arrows between frames run in, as far in as the frames' titles
                        self.assertGreaterEqual(seen["line"][0], seen["title"] - 0.5)
                    seen = self.assert_no_arrow_crosses_a_box()
                    self.assertEqual(len(seen["arrows"]), len(pointed_boxes(record)))
                    self.assert_arrows_end_on_their_boxes(record)

    def test_a_table_wider_than_the_screen_scrolls_in_its_frames_not_the_page(self):
        self.screen(PHONE)
        self.browser.open(self.path)
        for index, record in enumerate(self.walk["steps"]):
            with self.subTest(step=label(record)):
                self.go(index)
                seen = self.browser.js("""
                    const frames = document.getElementById('frames');
                    const out = [];
                    for (const f of frames.querySelectorAll('.frame')) {
                      const r = f.getBoundingClientRect();
                      for (const b of f.querySelectorAll('.box')) {
                        const q = b.getBoundingClientRect();
                        if (q.left < r.left || q.right > r.right) out.push(b.parentNode.dataset.ref);
                      }
                    }
                    return {wide: document.documentElement.scrollWidth, width: innerWidth, outside: out,
                            scrolls: frames.scrollWidth > frames.clientWidth};""")
                self.assertLessEqual(seen["wide"], seen["width"], "the page scrolls sideways")
                self.assertEqual(seen["outside"], [], "boxes stand outside their frame")
                self.assertTrue(seen["scrolls"])
        # scrolled sideways, the arrows drawn at the next step still end on their boxes
        self.go(1)
        self.browser.js("document.getElementById('frames').scrollLeft = 400")
        self.go(2)
        self.assertGreater(self.browser.js("return document.getElementById('frames').scrollLeft"), 0)
        self.assert_arrows_end_on_their_boxes(self.walk["steps"][2])
        self.assert_no_arrow_crosses_a_box()

    def test_the_cut_is_told_at_the_last_step_only_and_wraps(self):
        text = "return document.body.innerText"
        for size in (DESKTOP, PHONE):
            self.screen(size)
            self.browser.open(self.path)
            for index in range(len(self.walk["steps"])):
                with self.subTest(size=size, step=index + 1):
                    self.go(index)
                    if index < len(self.walk["steps"]) - 1:
                        self.assertNotIn("cut at", self.browser.js(text))
                        continue
                    self.assertIn(self.CUT, self.browser.js(text))
                    block = self.browser.js("const b = document.getElementById('next-line'), s = document.querySelector('.state');"
                                            " return [b.scrollWidth <= b.clientWidth, b.getBoundingClientRect().right <= s.getBoundingClientRect().right + 0.5]")
                    self.assertEqual(block, [True, True], "the ending runs past its block")


def synthetic_walk(steps, quiet=0):
    """A long loop's walk: an array, a cursor and two integers, a few of them changed each step; `quiet` more ints never change."""
    tab = [0] * 8
    records = []
    for k in range(steps):
        tab = list(tab)
        tab[k % 8] += k
        values = [
            {"name": "tab", "kind": "array", "declared": 3, "address": "0x1000", "size": 32, "value": tab, "element": "int", "dims": [8]},
            {"name": "i", "kind": "int", "declared": 4, "address": "0x1020", "size": 4, "value": k},
            {"name": "p", "kind": "pointer", "declared": 5, "address": "0x1028", "size": 8,
             "value": {"address": "0x%x" % (0x1000 + 4 * (k % 10 - 1)), "array": "tab", "frame": "main", "position": k % 10 - 1}},
            {"name": "sum", "kind": "int", "declared": 6, "address": "0x1030", "size": 4, "value": k * (k + 1) // 2},
        ] + [{"name": "q%d" % n, "kind": "int", "declared": 7, "address": "0x%x" % (0x2000 + 4 * n), "size": 4, "value": n}
             for n in range(quiet)]
        records.append({"step": k + 1, "sub": None, "function": "main", "line": 10 + k % 3, "text": "line %d;" % (k % 3),
                        "read": "after", "frames": [{"function": "main", "line": 10 + (k + 1) % 3, "values": values}]})
    return {"source": "loop.cpp", "program": "loop", "debugger": "gdb", "debugger_version": "13.1", "exit_status": 0, "steps": records}


class Terminal(BrowserTest):
    """The terminal pane: at each step what the program wrote and read up to it, the step's own part
    marked, the end of input and the cut told, and what came after the last step there at the last."""

    # what the pane says, each control character read back from the mark drawn for it; and what it draws
    TEXT = """
        const pane = document.getElementById('console');
        if (!pane) return null;
        const said = (node) => { const copy = node.cloneNode(true);
          for (const c of copy.querySelectorAll('.ctl')) c.replaceWith(String.fromCharCode(Number(c.dataset.code)));
          return copy.textContent; };
        return {all: said(pane), drawn: pane.textContent, now: [...pane.querySelectorAll('.now')].map(said).join(''),
                typed: [...pane.querySelectorAll('.typed')].map(said).join(''),
                marks: [...pane.querySelectorAll('.ctl')].map((c) => c.textContent)};"""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        if not os.environ.get("PROGRAMS"):
            raise unittest.SkipTest("no PROGRAMS: the build's tests/programs are not built here")
        given = os.path.join(support.HERE, "programs", "reads.input")
        cls.walks = [support.walk_json(fixture_program("reads"), "--input", given),
                     support.walk_json(fixture_program("prints"), "--into"),
                     support.walk_json(fixture_program("flood"), "--output-limit", "100")]
        cls.paths = [write_page(w, cls.folder, "terminal-%d.html" % k) for k, w in enumerate(cls.walks)]
        cls.allowed = tuple(cls.paths)

    @staticmethod
    def part(console, first_cut=False, walk=None):
        if not console:
            return ""
        text = console["output"] + console["input"] + ("[end of input]\n" if console["end_of_input"] else "")
        if first_cut:
            text += "[\u2026 %d bytes of output cut here and after: the walk keeps its first %d bytes]\n" % (
                walk["console"]["cut"], walk["console"]["limit"])
        return text

    def test_each_step_shows_the_terminal_up_to_it_and_marks_its_own_part(self):
        for walk, path in zip(self.walks, self.paths):
            self.browser.open(path)
            steps = walk["steps"]
            cut_at = next((k for k, r in enumerate(steps) if (r["console"] or {}).get("cut")), None)
            so_far = ""
            for index, record in enumerate(steps):
                with self.subTest(os.path.basename(walk["program"]), step=label(record)):
                    self.go(index)
                    own = self.part(record["console"], index == cut_at, walk)
                    so_far += own
                    after = self.part(walk["console"]["at_end"]) if index == len(steps) - 1 else ""
                    seen = self.browser.js(self.TEXT)
                    self.assertEqual(seen["all"], so_far + after)
                    self.assertEqual(seen["now"], own)
                    self.assertEqual(seen["typed"], "".join((r["console"] or {}).get("input", "") for r in steps[:index + 1]))
                    # a control character is drawn as its name, never as a glyph no font has
                    self.assertEqual(re.findall(r"[\x00-\x08\x0b-\x1f\x7f]", seen["drawn"]), [])
                    self.assertEqual(seen["marks"], ["ESC" for c in so_far + after if c == "\x1b"])


class LongArray(BrowserTest):
    """An array of 100,000 elements is drawn as the table shows it: its ends, what the step changed and where a
    cursor stands, with a box for each run left out, which draws the array whole when pressed."""

    DRAWN = """
        const row = document.querySelector('[data-var="0:big"] .cells');
        return {cells: [...row.querySelectorAll('.cell')].map((c) => c.classList.contains('more') ? c.textContent
                          : Number(c.dataset.pos) + (c.classList.contains('changed') ? '*' : '')),
                summary: document.getElementById('summary').textContent};"""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.walk = long_walk()
        cls.path = write_page(cls.walk, cls.folder, "long.html")
        cls.small = write_page(long_walk(200), cls.folder, "long200.html")
        cls.allowed = (cls.path, cls.small)

    def test_its_ends_what_changed_and_where_a_cursor_stands(self):
        more = "\u2026\u2026 %d more"
        expected = [
            ["0*", "1*", "2*", "3*", "4*", "5*", "6*", "7*", more % 99989, "99997*", "99998*", "99999*"],  # set whole
            [0, 1, 2, more % 49997, 50000, more % 49996, 99997, 99998, 99999],
            [0, 1, 2, more % 2, "5*", more % 49994, 50000, more % 49996, 99997, 99998, 99999],
            [0, 1, 2, more % 49997, "50000*", more % 49996, 99997, 99998, 99999],
            [0, 1, 2, more % 49997, 50000, more % 49996, 99997, 99998, "99999*"],
        ]
        self.browser.open(self.path)
        for index, (record, want) in enumerate(zip(self.walk["steps"], expected)):
            with self.subTest(step=label(record)):
                self.go(index)
                seen = self.browser.js(self.DRAWN)
                self.assertEqual(seen["cells"], [str(w) for w in want])
                self.assertLess(len(seen["summary"]), 400, "the summary reads out every element")
                if index:
                    self.assert_arrows_end_on_their_boxes(record)

    def test_a_run_left_out_pressed_draws_the_array_whole(self):
        self.browser.open(self.small)
        self.go(2)
        self.assertEqual(len(self.browser.js(self.DRAWN)["cells"]), 11)
        self.browser.js("document.querySelector('[data-var=\"0:big\"] .cell.more button').click()")
        seen = self.browser.js(self.DRAWN)
        self.assertEqual(seen["cells"], [str(k) + ("*" if k == 5 else "") for k in range(200)])
        self.go(3)  # and stays whole at the steps after
        self.assertEqual(len(self.browser.js(self.DRAWN)["cells"]), 200)
        self.assert_arrows_end_on_their_boxes(long_walk(200)["steps"][3])


class LargeArrays(BrowserTest):
    """Arrays of millions of elements (tests/programs/large.cpp): each drawn by the elements its record keeps
    (its ends, the first the step changed, where a cursor stands), a box for each run left out that cannot
    draw it whole, and the one line that says what the record left out and why; a cell it left out is not
    judged, but said so."""

    DRAWN = """
        const row = document.querySelector('[data-var="' + arguments[0] + '"]');
        return {cells: [...row.querySelectorAll('.cell')].map((c) => c.classList.contains('more') ? c.textContent
                          : Number(c.dataset.pos) + (c.classList.contains('changed') ? '*' : '')),
                buttons: row.querySelectorAll('.cell.more button').length,
                note: row.previousElementSibling && row.previousElementSibling.classList.contains('kept-note')
                      ? row.previousElementSibling.textContent : null};"""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.walk = support.walk_json(fixture_program("large"))
        cls.path = write_page(cls.walk, cls.folder, "large.html")
        cls.allowed = (cls.path,)

    def test_drawn_by_what_the_record_keeps(self):
        more = "\u2026\u2026 %d more"
        # (step, the row's depth:name, its cells)
        cases = [
            (5, "2:#1", [0, 1, 2, more % 1499997, "1500000*", more % 1499996, 2999997, 2999998, 2999999]),
            (3, "1:counts", [0, 1, 2, more % 2499997, "2500000*", more % 1499996, 3999997, 3999998, 3999999]),
            (7, "0:local", ["0*", "1*", "2*", "3*", "4*", "5*", "6*", "7*", more % 999989, 999997, 999998, 999999]),
            (8, "0:local", [0, 1, 2, more % 999994, 999997, 999998, 999999]),
        ]
        self.browser.open(self.path)
        for step, row, want in cases:
            with self.subTest(step=step, array=row):
                record = self.walk["steps"][step - 1]
                self.go(step - 1)
                seen = self.browser.js(self.DRAWN, row)
                self.assertEqual(seen["cells"], [str(w) for w in want])
                self.assertEqual(seen["buttons"], 0, "a run the record left out cannot be drawn")
                value = records.values(record)[row.split(":", 1)[1]]
                self.assertEqual(seen["note"], records.left_out_text(value))

    def test_a_cell_left_out_is_said_so(self):
        self.browser.open(self.path)
        judged = self.browser.js("return ['counts[2500000]', 'counts[5]', 'counts'].map((c) => window.pointerSteps.judgeCell(c, '3', '7'))")
        self.assertEqual(judged[0], {"right": True, "shown": "7"})
        self.assertIn("does not keep counts[5]: an array of over", judged[1]["error"])
        self.assertIn("does not keep counts whole", judged[2]["error"])

    def test_a_guess_at_what_a_step_changed(self):
        self.browser.open(self.path)
        self.go(1)
        self.browser.js("document.getElementById('predict').click()")  # asks what step 3 changes
        asked = self.browser.js("return [...document.querySelectorAll('#frames input[data-column]')].map((i) => i.dataset.column)")
        self.assertEqual(asked, ["counts[2500000]"])
        self.browser.js("document.querySelector('#frames input[data-column]').value = '7'; document.getElementById('check').click()")
        said = self.browser.js("return [...document.querySelectorAll('#verdicts li')].map((l) => l.textContent)")
        self.assertEqual(said, ["counts[2500000]: \u2714 right: 7"])


class Speed(BrowserTest):
    """A 10,000-step walk: the page's size and the time to draw a step, printed; the size shown to follow the changes."""

    STEPS = 10000

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.walk = synthetic_walk(cls.STEPS)
        started = time.monotonic()
        cls.path = write_page(cls.walk, cls.folder)
        cls.made = time.monotonic() - started
        cls.allowed = (cls.path,)

    def test_size_follows_the_changes_not_the_variables(self):
        narrow = len(page.page(self.walk))
        wide = len(page.page(synthetic_walk(self.STEPS, quiet=100)))
        print("\n%d steps: page %d bytes (%.0f a step), made in %.2f s; with 100 more variables that never change: %d bytes"
              % (self.STEPS, narrow, narrow / self.STEPS, self.made, wide), file=sys.stderr)
        # 100 variables written once each, not once a step
        self.assertLess(wide - narrow, 100 * 200)

    def test_the_print_is_its_first_steps_and_a_line_for_the_rest(self):
        self.browser.open(self.path)
        for kind, rows in (("handout", "#print .step"), ("worksheet", "#print tbody tr")):
            with self.subTest(kind):
                seen = self.browser.js("window.pointerSteps.printAs(arguments[0]); return [document.querySelectorAll(arguments[1]).length,"
                                       " [...document.querySelectorAll('#print .left-out')].map((p) => p.textContent)];", kind, rows)
                self.assertEqual(seen, [200, ["Steps 201 to %d (%d more) are left out of the print: the page shows them all."
                                              % (self.STEPS, self.STEPS - 200)]])

    def test_drawing_a_step(self):
        self.browser.open(self.path)
        opened = self.browser.js("const n = performance.getEntriesByType('navigation')[0]; return n.loadEventEnd - n.startTime;")
        figures = self.browser.js("""
            const jumps = arguments[0];
            const time = (indices) => { const t = performance.now();
              for (const i of indices) { window.pointerSteps.show(i); document.body.offsetHeight; }
              return (performance.now() - t) / indices.length; };
            return {next: time([...Array(300).keys()].map((k) => 4000 + k)), jump: time(jumps)};""",
            [random.Random(7).randrange(self.STEPS) for _ in range(300)])
        print("\n%d steps: opened in %.0f ms; a step drawn in %.2f ms after the one before it, %.2f ms by a jump"
              % (self.STEPS, opened, figures["next"], figures["jump"]), file=sys.stderr)
        for index in (0, 4321, self.STEPS - 1):
            with self.subTest(step=index + 1):
                self.go(index)
                cells = self.browser.js(SNAPSHOT)["cells"]
                self.assertEqual({ref: c["text"] for ref, c in cells.items()}, expected_texts(self.walk["steps"][index]))
                self.assert_arrows_end_on_their_boxes(self.walk["steps"][index])


# -- the pictures ---------------------------------------------------------------------------


def path_end(d):
    numbers = [float(n) for n in re.findall(r"-?\d+(?:\.\d+)?", d)]
    return numbers[-2], numbers[-1]


# -- how they are written: whole, and never through what stands at their names --------------

WRITE_SECONDS = 30  # a walk that opened a fifo at a picture's name would wait for a reader forever
VICTIM = "a file of the user's that no walk may write\n"
PAGE_FIX = "name another file for --page"
PICTURES_FIX = "name another folder for --pictures"
LINK = "cannot write {f}/%s: it is a symbolic link, and the walk writes through none: remove the link or %s"
OTHER = "cannot write {f}/%s: it is a %s, not a regular file: %s"
NOT_A_FOLDER = "cannot write pictures into {f}/pictures: it is a %s, not a folder: name a folder for --pictures"
# (case, what stands in a fresh folder beside mine/victim.txt: (name, kind, what a link names), the walk's
#  options with names in that folder, and its one line, or None when it writes)
WRITES = [
    ("a file at the page's name is replaced", [("walk.html", "file", None)], ["--page", "walk.html"], None),
    ("a hard link at the page's name is replaced, not written through", [("walk.html", "hardlink", "mine/victim.txt")], ["--page", "walk.html"], None),
    ("a link at the page's name", [("walk.html", "link", "mine/victim.txt")], ["--page", "walk.html"], LINK % ("walk.html", PAGE_FIX)),
    ("a link to nothing at the page's name", [("walk.html", "link", "mine/new.html")], ["--page", "walk.html"], LINK % ("walk.html", PAGE_FIX)),
    ("a link where the page was once written first", [("walk.html.partial", "link", "mine/victim.txt")], ["--page", "walk.html"], None),
    ("a fifo at the page's name", [("walk.html", "fifo", None)], ["--page", "walk.html"], OTHER % ("walk.html", "fifo", PAGE_FIX)),
    ("a device at the page's name", [("null", "device", None)], ["--page", "null"], OTHER % ("null", "device", PAGE_FIX)),
    ("a folder at the page's name", [("walk.html", "folder", None)], ["--page", "walk.html"], OTHER % ("walk.html", "folder", PAGE_FIX)),
    ("a file at a picture's name is replaced", [("pictures/step-02.svg", "file", None)], ["--pictures", "pictures"], None),
    ("a private page stays private", [("walk.html", "private file", None)], ["--page", "walk.html"], None),
    ("a private picture stays private", [("pictures/step-02.svg", "private file", None)], ["--pictures", "pictures"], None),
    ("a hard link at a picture's name is replaced, not written through", [("pictures/step-02.svg", "hardlink", "mine/victim.txt")],
     ["--pictures", "pictures"], None),
    ("a link at a picture's name", [("pictures/step-02.svg", "link", "mine/victim.txt")], ["--pictures", "pictures"],
     LINK % ("pictures/step-02.svg", PICTURES_FIX)),
    ("a fifo at a picture's name", [("pictures/step-11.svg", "fifo", None)], ["--pictures", "pictures"],
     OTHER % ("pictures/step-11.svg", "fifo", PICTURES_FIX)),
    ("a folder at a picture's name", [("pictures/step-01.svg", "folder", None)], ["--pictures", "pictures"],
     OTHER % ("pictures/step-01.svg", "folder", PICTURES_FIX)),
    ("pictures into a link to a folder", [("real", "folder", None), ("pictures", "link", "real")], ["--pictures", "pictures"], None),
    ("pictures into a link to nothing", [("pictures", "link", "real")], ["--pictures", "pictures"],
     "cannot write pictures into {f}/pictures: it is a symbolic link to nothing: make the folder it names or " + PICTURES_FIX),
    ("pictures into a file", [("pictures", "file", None)], ["--pictures", "pictures"], NOT_A_FOLDER % "file"),
    ("pictures into a fifo", [("pictures", "fifo", None)], ["--pictures", "pictures"], NOT_A_FOLDER % "fifo"),
    ("a page refused writes no pictures", [("walk.html", "fifo", None)], ["--page", "walk.html", "--pictures", "pictures"],
     OTHER % ("walk.html", "fifo", PAGE_FIX)),
    ("a picture refused writes no page", [("pictures/step-03.svg", "link", "mine/victim.txt")], ["--page", "walk.html", "--pictures", "pictures"],
     LINK % ("pictures/step-03.svg", PICTURES_FIX)),
]


def plant(folder, name, kind, to=None):
    path = os.path.join(folder, name)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    if kind in ("file", "private file"):
        with open(path, "w", encoding="utf-8") as f:
            f.write(VICTIM)
        if kind == "private file":
            os.chmod(path, 0o600)
    elif kind == "link":
        os.symlink(os.path.join(folder, to), path)
    elif kind == "hardlink":
        os.link(os.path.join(folder, to), path)
    elif kind == "fifo":
        os.mkfifo(path)
    elif kind == "folder":
        os.mkdir(path)
    else:
        try:
            os.mknod(path, 0o600 | stat.S_IFCHR, os.makedev(1, 3))  # /dev/null's numbers
        except PermissionError:
            raise unittest.SkipTest("making a device node needs root") from None


def standing(folder):
    """{name: what stands there} of all under folder, links unfollowed: a file with its text, a link with what it names."""
    out = {}
    for root, folders, files in os.walk(folder):
        for name in folders + files:
            path = os.path.join(root, name)
            mode = os.lstat(path).st_mode
            if stat.S_ISREG(mode):
                with open(path, encoding="utf-8") as f:
                    out[os.path.relpath(path, folder)] = ("file", f.read())
            else:
                kinds = {stat.S_ISLNK: "link", stat.S_ISDIR: "folder", stat.S_ISFIFO: "fifo", stat.S_ISCHR: "device"}
                out[os.path.relpath(path, folder)] = (next(k for test, k in kinds.items() if test(mode)),
                                                      os.readlink(path) if stat.S_ISLNK(mode) else None)
    return out


def written(folder, options, made):
    """{name: what stands there} of what the options write: the page, and the pictures in the folder --pictures names."""
    out = {}
    for option, name in zip(options[::2], options[1::2]):
        if option == "--page":
            out[name] = ("file", made["page"])
        else:
            inside = os.path.relpath(os.path.realpath(os.path.join(folder, name)), folder)
            out[inside] = ("folder", None)
            out.update((os.path.join(inside, n), ("file", svg)) for n, svg in made["pictures"].items())
    return out


class Pictures(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.walk = support.walk_json()
        cls.into = support.walk_json(None, "--into-foo")
        cls.kinds = kinds_walk()

    @unittest.skipUnless(os.environ.get("PROGRAMS"), "needs the build's programs (tests/programs)")
    def test_a_large_array_by_what_its_record_keeps(self):
        """Arrays of millions of elements (tests/programs/large.cpp): the boxes drawn are its ends, the first it
        changed and where a pointer stands, as the table draws its slots, with the one line of what it left out."""
        walk = support.walk_json(fixture_program("large"))
        made = pictures.pictures(walk)
        previous = None
        for record in walk["steps"]:
            with self.subTest(step=label(record)):
                root = ET.fromstring(made[pictures.filename(record, 2)])
                refs = {r.get("data-ref") for r in root.iter("{%s}rect" % NS["svg"]) if r.get("data-ref")}
                texts = [t.text for t in root.iter("{%s}text" % NS["svg"])]
                marks = records.changes(record, previous)
                for depth, holder in enumerate(records.holders(record)):
                    for key, value in records.keys(holder, depth):
                        if not records.is_kept(value) or value["value"] is None:
                            continue
                        total = records.count(value)
                        pointed = [v["value"]["position"] for h in records.holders(record) for v in h["values"]
                                   if v["kind"] == "pointer" and v["value"] and v["value"].get("region") == holder.get("id")
                                   and v["value"].get("array") == value["name"]]
                        want = {"%d:%s:%d" % (depth, value["name"], k)
                                for k in records.drawn_positions(total, marks.get(key) or (), pointed) if k != records.GAP}
                        drawn = {ref for ref in refs if ref.startswith("%d:%s:" % (depth, value["name"]))}
                        self.assertEqual(drawn, want)
                        self.assertIn(records.left_out_text(value), texts)
                previous = record

    def test_one_well_formed_standalone_picture_a_step(self):
        for walk in (self.walk, self.into, self.kinds):
            made = pictures.pictures(walk)
            names = ["step-%02d.svg" % r["step"] if r.get("sub") is None else "step-%02d.%d.svg" % (r["step"], r["sub"]) for r in walk["steps"]]
            self.assertEqual(list(made), names)
            for name, svg in made.items():
                with self.subTest(name):
                    root = ET.fromstring(svg)
                    self.assertEqual(root.tag, "{%s}svg" % NS["svg"])
                    for node in root.iter():
                        self.assertNotEqual(node.tag.split("}")[-1], "script")
                        self.assertFalse([a for a in node.attrib if a.startswith("on")], node.attrib)
                        hrefs = [v for a, v in node.attrib.items() if a.endswith("href")]
                        self.assertFalse(hrefs, "refers outside itself: %s" % hrefs)

    def test_boxes_values_marks_and_arrows(self):
        for walk in (self.walk, self.into, self.kinds):
            previous = None
            for record in walk["steps"]:
                with self.subTest(step=label(record)):
                    root = ET.fromstring(pictures.pictures(walk)[pictures.filename(record, 2)])
                    rects = {r.get("data-ref"): r for r in root.iter("{%s}rect" % NS["svg"]) if r.get("data-ref")}
                    titles = {ref: r.find("svg:title", NS).text for ref, r in rects.items()}
                    for ref, (text, name) in expected_cells(record).items():
                        self.assertTrue(titles[ref].startswith("%s = %s" % (name, "not yet set" if text == UNSET else text)), titles[ref])
                    changed = {ref for ref, r in rects.items() if "changed" in r.get("class").split()}
                    self.assertEqual(changed, expected_changes(record, previous))
                    caption = [t.text for t in root.iter("{%s}text" % NS["svg"])][:2]
                    self.assertEqual(caption[0], "Step %s, line %d (%s)" % (label(record), record["line"], record["function"]))
                    self.assertEqual(caption[1], " ".join(record["text"].split("//")[0].split()))
                    arrows = {p.get("data-from"): path_end(p.get("d")) for p in root.iter("{%s}path" % NS["svg"]) if p.get("data-from")}
                    wanted = pointed_boxes(record)
                    self.assertEqual(sorted(arrows), sorted(ref for ref, _, _ in wanted))
                    for ref, target, outside in wanted:
                        box = rects["ghost:" + target if outside else target]
                        x, y = arrows[ref]
                        left, top = float(box.get("x")), float(box.get("y"))
                        right, bottom = left + float(box.get("width")), top + float(box.get("height"))
                        self.assertTrue(left <= x <= right, (ref, x, left, right))
                        self.assertLess(abs(x - (left + right) / 2), 0.01, (ref, x, left, right))
                        self.assertTrue(min(abs(y - top), abs(y - bottom)) < 0.01, (ref, y, top, bottom))
                        if outside:
                            self.assertIn("ghost", box.get("class").split())
                            self.assertTrue(box.find("svg:title", NS).text.startswith("position %s, outside" % target.split(":")[2]))
                    # each arrow a line of straight runs that starts in its pointer's box and crosses no other box
                    for p in root.iter("{%s}path" % NS["svg"]):
                        if not p.get("data-from"):
                            continue
                        points = [tuple(map(float, xy.split(","))) for xy in p.get("d")[1:].split(" L")]
                        self.assertTrue(inside(points[0], edges(rects[p.get("data-from")])))
                        for ref, r in rects.items():
                            if ref not in (p.get("data-from"), p.get("data-to")):
                                self.assertFalse([s for s in zip(points, points[1:]) if crosses(s, edges(r))],
                                                 "%s's arrow passes through %s" % (p.get("data-from"), ref))
                    legend = [r.get("data-legend") for r in root.iter("{%s}rect" % NS["svg"]) if r.get("data-legend")]
                    self.assertEqual(legend, ["changed by this step", "not yet set", "outside the array", "undefined behaviour"])
                previous = record

    def test_a_learners_pictures_draw_what_the_page_draws(self):
        # the line that runs next; a block freed marked at its step; a vector's room past its elements no values
        if not os.environ.get("PROGRAMS"):
            self.skipTest("PROGRAMS names no folder of the build's tests/programs")
        svg = "{%s}" % NS["svg"]
        for name, freeing, _ in LEARNERS:
            walk = support.walk_json(fixture_program(name))
            made = pictures.pictures(walk)
            for index, record in enumerate(walk["steps"]):
                with self.subTest(program=name, step=label(record)):
                    root = ET.fromstring(made[pictures.filename(record, 2)])
                    texts = [t.text for t in root.iter(svg + "text")]
                    if index + 1 < len(walk["steps"]):
                        nxt = record["frames"][-1]["line"]
                        self.assertEqual(texts[2], "line %d runs next: %s" % (nxt, support_line(walk, nxt).split("//")[0].strip()))
                    else:
                        self.assertEqual(texts[2], "then: main returned; the process exited with status %d." % walk["exit_status"])
                    marked = [r for r in root.iter(svg + "rect") if "changed" in (r.get("class") or "").split() and "frame" in r.get("class").split()]
                    self.assertEqual(len(marked), 1 if label(record) in freeing else 0)
                    self.assertEqual(len([t for t in texts if t and "freed by this step" in t]), 1 if label(record) in freeing else 0)
                    for value in (v for h in record["frames"] + record.get("regions", []) for v in h["values"]
                                  if v["kind"] == "vector" and v.get("buffer") and v.get("capacity") is not None):
                        block = next(g for g in record.get("regions", []) if int(g["values"][0]["address"], 16) == int(value["buffer"], 16))
                        _, total = pictures.count(block["values"][0])
                        spare = {r.get("data-ref") for r in root.iter(svg + "rect") if "spare" in (r.get("class") or "").split()}
                        depth = (record["frames"] + record["regions"]).index(block)
                        self.assertEqual(spare, {"%d:%s:%d" % (depth, block["values"][0]["name"], k) for k in range(len(value["value"]), total)})
                        self.assertIn("size %d, capacity %d" % (len(value["value"]), value["capacity"]), texts)

    def test_a_deep_stacks_frames_left_out_stand_between_the_frames_drawn(self):
        walk = deep_walk()
        made = pictures.pictures(walk)
        for record in walk["steps"]:
            with self.subTest(step=label(record)):
                root = ET.fromstring(made[pictures.filename(record, 2)])
                frames = [edges(r) for r in root.iter("{%s}rect" % NS["svg"]) if r.get("class") == "frame"]
                told = [t for t in root.iter("{%s}text" % NS["svg"]) if "left out" in (t.text or "")]
                self.assertEqual(len(frames), len(record["frames"]))
                left_out = record["left_out"]
                if left_out is None:
                    self.assertEqual(told, [])
                    continue
                self.assertEqual(len(told), 1, "no one line tells the frames left out")
                line = told[0]
                self.assertEqual(line.text, "\u2026 %d frames left out \u2026" % left_out["frames"])
                self.assertIn("%d frames left out" % left_out["frames"], root.find("svg:desc", NS).text)
                x, y = float(line.get("x")), float(line.get("y"))
                self.assertTrue(frames[left_out["at"] - 1][3] < y - 10 and y < frames[left_out["at"]][1], (y, frames))
                # the arrow from the innermost call runs by the gutter, left of the line
                (arrow,) = [p for p in root.iter("{%s}path" % NS["svg"]) if p.get("data-from")]
                points = [tuple(map(float, xy.split(","))) for xy in arrow.get("d")[1:].split(" L")]
                passing = [(a, b) for a, b in zip(points, points[1:]) if min(a[1], b[1]) < y < max(a[1], b[1])]
                self.assertTrue(passing)
                self.assertTrue(all(a[0] == b[0] < x for a, b in passing), (passing, x))

    def test_the_command_line_writes_them_or_says_why_not(self):
        folder = tempfile.mkdtemp(dir=SCRATCH)
        self.addCleanup(shutil.rmtree, folder)
        html, svgs = os.path.join(folder, "walk.html"), os.path.join(folder, "pictures")
        done = support.run_walk("--program", support.program(), "--page", html, "--pictures", svgs)
        self.assertEqual((done.returncode, done.stderr), (0, ""))
        self.assertEqual(sorted(os.listdir(svgs)), sorted(pictures.pictures(self.walk)))
        with open(html, encoding="utf-8") as f:
            self.assertEqual(f.read(), page.page(self.walk))
        self.assertEqual(sorted(os.listdir(folder)), ["pictures", "walk.html"])  # nothing half-written left beside
        cases = [
            ("a page in a folder that does not exist", ["--page", os.path.join(folder, "none", "walk.html")],
             "walk: cannot write %s: No such file or directory: %s" % (os.path.join(folder, "none", "walk.html"), PAGE_FIX)),
            ("pictures in a folder under a file", ["--pictures", os.path.join(html, "pictures")],
             "walk: cannot write pictures into %s: Not a directory: %s" % (os.path.join(html, "pictures"), PICTURES_FIX)),
        ]
        for name, args, line in cases:
            with self.subTest(name):
                done = support.run_walk("--program", support.program(), *args)
                self.assertEqual((done.returncode, done.stderr.strip()), (process.CANNOT_WALK, line))

    def test_only_a_regular_file_or_nothing_is_replaced_and_no_link_written_through(self):
        made = {"page": page.page(self.walk), "pictures": pictures.pictures(self.walk)}
        for case, planted, options, line in WRITES:
            with self.subTest(case):
                folder = os.path.realpath(tempfile.mkdtemp(dir=SCRATCH))
                self.addCleanup(shutil.rmtree, folder)
                plant(folder, "mine/victim.txt", "file")
                for name, kind, to in planted:
                    plant(folder, name, kind, to)
                before = standing(folder)
                modes = {name: stat.S_IMODE(os.lstat(os.path.join(folder, name)).st_mode) for name, (kind, _) in before.items()
                         if kind == "file"}
                named = [o if o.startswith("--") else os.path.join(folder, o) for o in options]
                done = support.run(support.walk_command("--program", support.program(), *named), WRITE_SECONDS,
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, umask=0o027)
                if line is not None:
                    self.assertEqual((done.returncode, done.stderr), (process.CANNOT_WALK, "walk: %s\n" % line.format(f=folder)))
                    self.assertEqual(standing(folder), before, "touched though refused")
                    continue
                self.assertEqual((done.returncode, done.stderr), (0, ""))
                wrote = written(folder, options, made)
                self.assertEqual(standing(folder), dict(before, **wrote))
                for name in (n for n, (kind, _) in wrote.items() if kind == "file"):
                    # a file replaced keeps its mode (a hard link's, the file it shared); a new one is as the umask makes it
                    self.assertEqual(os.stat(os.path.join(folder, name)).st_mode & 0o7777, modes.get(name, 0o640),
                                     "%s: not as it was, or as the umask makes a new file" % name)

    def test_an_earlier_walks_pictures_are_replaced_and_nothing_else(self):
        folder = os.path.realpath(tempfile.mkdtemp(dir=SCRATCH))
        self.addCleanup(shutil.rmtree, folder)
        svgs = os.path.join(folder, "pictures")
        done = support.run_walk("--program", support.program(), "--into-foo", "--pictures", svgs)  # steps 3.1 to 3.8 too
        self.assertEqual((done.returncode, done.stderr), (0, ""))
        # what the learner keeps there, even named as a picture is: a note, a link, a folder, another kind of file
        plant(folder, "mine/victim.txt", "file")
        for name, kind, to in [("pictures/notes.txt", "file", None), ("pictures/step-40.svg", "link", "mine/victim.txt"),
                               ("pictures/step-41.svg", "folder", None), ("pictures/step-03.1.svg.orig", "file", None)]:
            plant(folder, name, kind, to)
        kept = {name: what for name, what in standing(folder).items() if not re.fullmatch(r"pictures/step-[0-9.]+\.svg", name)
                or what[0] != "file"}
        done = support.run_walk("--program", support.program(), "--pictures", svgs)
        self.assertEqual((done.returncode, done.stderr), (0, ""))
        self.assertEqual(standing(folder), dict(kept, **written(folder, ["--pictures", "pictures"],
                                                                 {"pictures": pictures.pictures(self.walk)})))

    def test_the_readmes_picture_is_what_the_walk_draws(self):
        with open(README_PICTURE, encoding="utf-8") as f:
            committed = f.read()
        self.assertEqual(committed, pictures.pictures(self.walk)["step-02.svg"],
                         "docs/step-02.svg is out of date: walk/walk.py --pictures docs/ and keep step-02.svg")


if __name__ == "__main__":
    signal.signal(signal.SIGTERM, end_every_browser)
    sys.exit(unittest.main(verbosity=2))
