#!/usr/bin/env python3
"""How many arrows cross one another on the pages of learners' linked structures, and what each page weighs:
figures, not a test (the page test bounds the crossings, tests/test_structures.py).

For each program of tests/programs named (by default the linked ones), built in the debug build: walked by
gdb, its page drawn in headless Chromium at a laptop's size (1366 by 768), every step shown in turn; printed,
the arrows drawn over all its steps, the pairs of them that cross (each place two cross counted once), and
the page's bytes.

    /usr/bin/python3 bench/crossings.py [program ...]

Measured on the page with the heap's blocks stacked in the order made (no arrow from a member), and then
on its grid (placement.py, script/heap.js), Chromium 156, arrows drawn / crossings:

    linked_list     99 / 92   ->  261 / 53      list_insert    70 / 91   ->  98 / 71
    dlist           35 / 50   ->   79 / 45      tree           15 / 10   ->  43 / 6
    rows            28 / 20   ->   58 / 14      cycle          68 / 140  ->  105 / 106
    sorted_insert   32 / 57   ->   46 / 23      node_vector     0 / 0    ->  37 / 0
    heap_grid       26 / 8    ->   26 / 0       member_array   20 / 3    ->  20 / 3 (no heap)
    growing_vector   4 / 0    ->    4 / 0

A layered-graph layout library, @dagrejs/dagre 3.1.5 (MIT) with @dagrejs/graphlib 4.1.0, tried in node on the
same links (the union over each walk, the stack one node): 0 to 2 crossings of its own routed edges (linked_list
1, dlist 2, node_vector 1, the others 0), 3 to 24 ms a layout, and 51 KB minified (18 KB gzipped) more in every
page, about a quarter of a page's 190 KB. The grid does as well on the pages (0 on the tree, where its rows are
the tree's levels), keeps a list in link order along a row and a tree's left child on the left, folds a row to the
screen and needs nothing inlined: the page draws its own, for about 19 KB more a page (linked_list's 187 KB
page is 207 KB, most of the rest the script that lays out and routes the heap).
"""

import json
import os
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, ROOT)
sys.path.insert(0, os.path.join(ROOT, "tests"))

from test_structures import CROSSINGS  # noqa: E402  # the page test's own count
from walk.views import page  # noqa: E402

PROGRAMS = ("linked_list", "list_insert", "dlist", "tree", "rows", "cycle", "sorted_insert", "node_vector",
            "heap_grid", "member_array", "growing_vector")
BUILT = os.path.join(ROOT, "build", "debug", "tests")


def walk(name):
    done = subprocess.run([sys.executable, os.path.join(ROOT, "walk", "walk.py"), "--json", "--program",
                           os.path.join(BUILT, "program_" + name)], capture_output=True, text=True, timeout=300, check=True)
    return json.loads(done.stdout)


def main(names):
    from selenium import webdriver  # pylint: disable=import-outside-toplevel  # Debian's Python only
    from selenium.webdriver.chrome.service import Service  # pylint: disable=import-outside-toplevel
    import tempfile  # pylint: disable=import-outside-toplevel

    options = webdriver.ChromeOptions()
    options.binary_location = "/usr/bin/chromium"
    for flag in ("--headless", "--disable-gpu", "--window-size=1366,768") + (("--no-sandbox",) if os.geteuid() == 0 else ()):
        options.add_argument(flag)
    driver = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
    try:
        with tempfile.TemporaryDirectory() as folder:
            for name in names:
                walked = walk(name)
                path = os.path.join(folder, name + ".html")
                with open(path, "w", encoding="utf-8") as f:
                    f.write(page.page(walked))
                driver.get("file://" + path)
                arrows = crossings = 0
                for index in range(len(walked["steps"])):
                    driver.execute_script("window.pointerSteps.show(arguments[0])", index)
                    arrows += driver.execute_script("return document.querySelectorAll('#frames svg.arrows path[data-from]').length")
                    crossings += len(driver.execute_script(CROSSINGS))
                print("%-15s %3d steps  %4d arrows  %4d crossings  %7d bytes" % (name, len(walked["steps"]), arrows, crossings,
                                                                               os.path.getsize(path)))
    finally:
        driver.quit()


if __name__ == "__main__":
    main(sys.argv[1:] or PROGRAMS)
