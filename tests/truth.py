#!/usr/bin/python3
"""Writes each program's true table (tests/programs/truths/NAME.md) from gdb's own `print`, never from walk/.

    tests/truth.py build/debug [NAME ...]

For each program of truths/cases.json, gdb runs its build (build/debug/tests/program_NAME) to main, steps
it by `next` to the end of main and, after each step, prints every column the case names: its value as
gdb prints it; a pointer as `null` or as the first of the case's expressions for it that holds the same
address; a char pointer's text as gdb prints it. A column whose variable is not yet declared (its line
has not run) or that gdb cannot read is written `-`; one whose bytes no line has written since malloc made them
(they hold what it left, MALLOC_PERTURB_'s byte) is `?`, not asked. The table is what `walk --check` reads: the test
(test_truths.py) checks that the walk shows it, under gdb and under lldb.
"""

import json
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
CASES = os.path.join(HERE, "programs", "truths", "cases.json")

# What gdb runs: the case's columns after every step of main, as JSON lines on its standard output.
DRIVER = r'''
import json
import re
import gdb

case = json.loads(__CASE__)
NAME = re.compile(r"(?<![\w.>])([A-Za-z_]\w*)")

# The heap's blocks, from the allocator's own calls: a column read from a freed one is no value any more.
BLOCKS = {}  # address -> [size, freed]


class Made(gdb.FinishBreakpoint):
    def __init__(self, frame, size, old):
        super().__init__(frame, internal=True)
        self.silent = True
        self.size, self.old = size, old

    def stop(self):
        address = int(self.return_value or 0)
        if self.old and self.old in BLOCKS and address != self.old:
            BLOCKS[self.old][1] = True
        if address:
            made = bytes(gdb.selected_inferior().read_memory(address, self.size)) if self.size else b""
            BLOCKS[address] = [self.size, False, made]
        return False

    def out_of_scope(self):
        pass


class Call(gdb.Breakpoint):
    def __init__(self, name):
        super().__init__(name, internal=True)
        self.silent = True
        self.name = name

    def stop(self):
        frame = gdb.newest_frame()
        first, second = (int(frame.read_register(r)) for r in ("rdi", "rsi"))
        if self.name == "free":
            if first in BLOCKS:
                BLOCKS[first][1] = True
        elif self.name == "malloc":
            Made(frame, first, None)
        elif self.name == "calloc":
            Made(frame, first * second, None)
        else:
            Made(frame, second, first)
        return False


def freed(address):
    inside = [v for a, v in BLOCKS.items() if a <= address < a + max(v[0], 1)]
    return bool(inside) and all(v[1] for v in inside)


def reads_freed(expression):
    """Whether reading the expression reads a freed block: any part of it up to a member or an element."""
    cuts = [m.start() for m in re.finditer(r"->|\.|\[", expression)]
    for end in cuts[1:] + [len(expression)]:
        try:
            address = number("&(%s)" % expression[:end])
        except gdb.error:
            continue
        if freed(address):
            return True
    return False


def as_made(expression):
    """Whether the bytes the expression reads are as malloc left them (an unset part of a raw block)."""
    try:
        address, size = number("&(%s)" % expression), number("sizeof(%s)" % expression)
    except gdb.error:
        return False
    for start, (length, gone, made) in BLOCKS.items():
        if not gone and start <= address and address + size <= start + length:
            now = bytes(gdb.selected_inferior().read_memory(address, size))
            return now == made[address - start:address - start + size]
    return False


def main_frame():
    frame = gdb.selected_frame()
    return frame if frame.name() == "main" else None

def blocks_at(frame):
    """(start, end) of each block the frame stands in, the innermost first."""
    out, block = [], frame.block()
    while block is not None and not block.is_global and not block.is_static:
        out.append((block.start, block.end))
        if block.function is not None:
            break
        block = block.superblock
    return out


def declared(expression, frame, ran):
    """Whether every variable of main the expression names has had its declaring line run since the
    block it is declared in was entered: a loop's body is entered again each pass, its variables new."""
    block = frame.block()
    for name in NAME.findall(expression):
        symbol = gdb.lookup_symbol(name, block)[0]
        if symbol is None:
            if gdb.lookup_global_symbol(name) is None and gdb.lookup_static_symbol(name) is None:
                return False  # not in scope here
            continue
        if symbol.is_variable and not symbol.is_argument and symbol.symtab is not None \
                and symbol.addr_class != gdb.SYMBOL_LOC_STATIC:
            home = block
            while home is not None and not any(s.name == symbol.name and s.line == symbol.line for s in home):
                home = home.superblock
            entered = ENTERED.get((home.start, home.end), 0) if home is not None else 0
            if ran.get(symbol.line, -1) < entered:
                return False
    return True

def printed(expression):
    text = gdb.execute("print " + expression, to_string=True)
    return text.split(" = ", 1)[1].strip()

def number(expression):
    return int(printed("(unsigned long long)(%s)" % expression), 0)

def cell(column, frame, ran):
    gdb_form = case.get("gdb", {}).get(column, column)
    if column not in case.get("statics", []) and not declared(column, frame, ran):
        return "-"
    try:
        if column not in case.get("pointers", {}) and reads_freed(gdb_form):
            return "-"
        if column in case.get("when", {}) and printed(case["when"][column]) not in ("true", "1"):
            return "-"  # past a container's end: no element there
        if as_made(gdb_form):
            return "?"  # what no line has written yet: the walk shows it not yet set, gdb what the heap held
        if column in case.get("pointers", {}):
            address = number(gdb_form)
            if address == 0:
                return "null"
            for candidate in case["pointers"][column]:
                other = case.get("gdb", {}).get(candidate, candidate)
                if candidate != column and declared(candidate, frame, ran) and not reads_freed(other):
                    try:
                        if number(other) == address:
                            return candidate
                    except gdb.error:
                        continue
            return "?"
        if column in case.get("texts", []) and freed(number(gdb_form)):
            return "?"  # the text of a block freed is no one's: whatever the allocator left there
        shown = printed(gdb_form)
        if column in case.get("texts", []):
            found = re.search(r'("(?:[^"\\]|\\.)*")', shown)
            return found.group(1) if found else "?"
        char = re.fullmatch(r"(-?\d+) '.*'", shown)
        return char.group(1) if char else shown
    except gdb.error:
        return "-"  # nothing there to read: a null pointer followed, an empty vector

gdb.execute("set pagination off")
gdb.execute("set confirm off")
gdb.execute("set breakpoint pending on")
gdb.execute("break main")
# what malloc makes filled with a byte no constructor writes, so that a null or a 0 a line wrote is told
# from what the allocator left there
gdb.execute("set environment MALLOC_PERTURB_ 165")
gdb.execute("run", to_string=True)
for name in ("malloc", "calloc", "realloc", "free"):  # the C library's, loaded by now
    Call(name)
closing = case["closing"]
ran = {}  # line -> the step that ran it last
ENTERED = {}  # (start, end) of a block -> the step at whose end the walk came into it last
step = 0
inside = set(blocks_at(main_frame())) if main_frame() is not None else set()
while True:
    frame = main_frame()
    if frame is None:
        break
    line = frame.find_sal().line
    if line == closing:
        break
    ran[line] = step + 1
    gdb.execute("next", to_string=True)
    frame = main_frame()
    if frame is None:
        break
    step += 1
    now = set(blocks_at(frame))
    for entered in now - inside:
        ENTERED[entered] = step + 1  # what runs from here on runs in it anew
    inside = now
    print(json.dumps({"step": step, "line": line, "cells": [cell(c, frame, ran) for c in case["columns"]]}), flush=True)
gdb.execute("kill")
'''


def closing_line(source):
    """The line of main's closing brace: where its walk ends."""
    with open(source, encoding="utf-8") as f:
        lines = f.read().splitlines()
    start = next(k for k, text in enumerate(lines) if "int main(" in text)
    return next(k for k in range(start, len(lines)) if lines[k].rstrip() == "}") + 1


def table(name, case, build):
    """The case's table as gdb prints it."""
    source = os.path.join(HERE, "programs", case["source"])
    with tempfile.NamedTemporaryFile("w", suffix=".py", delete=False) as f:
        f.write(DRIVER.replace("__CASE__", repr(json.dumps(dict(case, closing=closing_line(source))))))
    try:
        done = subprocess.run(["gdb", "-nx", "-batch", "-x", f.name, os.path.join(build, "tests", "program_" + name)],
                              capture_output=True, text=True, timeout=300, env={"PATH": os.environ.get("PATH", "")}, check=False)
    finally:
        os.unlink(f.name)
    rows = [json.loads(line) for line in done.stdout.splitlines() if line.startswith("{")]
    if not rows:
        raise SystemExit("%s: gdb printed no step: %s" % (name, done.stderr.strip()[-500:]))
    out = ["# %s's true table, as gdb prints it after each step of main (tests/truth.py writes it)" % case["source"],
           "# lines: " + " ".join(str(row["line"]) for row in rows),
           "| step | " + " | ".join(c.replace("|", "\\|") for c in case["columns"]) + " |",
           "|---|" + "---|" * len(case["columns"])]
    for row in rows:
        out.append("| %d | %s |" % (row["step"], " | ".join(c.replace("|", "\\|") for c in row["cells"])))
    return "\n".join(out) + "\n"


def main(argv):
    if len(argv) < 2:
        raise SystemExit("usage: tests/truth.py BUILD_FOLDER [NAME ...]")
    with open(CASES, encoding="utf-8") as f:
        cases = {k: v for k, v in json.load(f).items() if not k.startswith("#")}
    for name in argv[2:] or sorted(cases):
        text = table(name, cases[name], argv[1])
        with open(os.path.join(HERE, "programs", "truths", name + ".md"), "w", encoding="utf-8") as f:
            f.write(text)
        print("%s: %d steps" % (name, text.count("\n") - 4))


if __name__ == "__main__":
    main(sys.argv)
