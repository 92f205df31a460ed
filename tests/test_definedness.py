"""What the walk says is set, against valgrind's memcheck, which keeps whether each byte is defined.

Each program of definedness/ is walked as a learner's own file (g++ under gdb; clang++ under lldb), and
built again without the walk's fill and run under memcheck, stepped by gdb through its gdbserver (vgdb)
line by line, its bits read (monitor get_vbits) at every step both runs take: after the same line's same
run. Every leaf of main's variables and of the heap blocks its pointers reach must agree: set where memcheck
says each of its bytes is defined, not yet set where it says none is. A variable is compared once its
declaration has run, as it first comes into sight: memcheck keeps a slot's bits from one pass of a loop
to the next, where the language makes the variable of its body anew (SetAnew tests what the walk shows).
"""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

import support

from walk.build import compile as building
from walk.model import records

FOLDER = os.path.join(support.HERE, "definedness")
# (program, its --input)
PROGRAMS = [("stores", None), ("strings", None), ("heap", None), ("input", "input.txt"), ("scopes", None)]
VALGRIND_SECONDS = 120  # memcheck's start and some fifty steps through vgdb, on a busy machine with room to spare

# Runs inside gdb, over the program under memcheck: steps main by `next`, reading at each step the bits of what
# the request names there; writes {"LINE:RUN": [the bits' text, or null where the expression names nothing]}.
ORACLE = r'''
import json, os, gdb
request = json.load(open(os.environ["ORACLE_REQUEST"]))
gdb.execute("set pagination off")
gdb.execute("set confirm off")
gdb.execute("target remote | vgdb --vgdb-prefix=%s --pid=%d" % (request["prefix"], request["pid"]), to_string=True)
gdb.execute("break main", to_string=True)
gdb.execute("continue", to_string=True)
runs, out = {}, {}
for _ in range(request["most"]):
    try:
        frame = gdb.selected_frame()
    except gdb.error:
        break
    if frame.name() != "main":
        break
    line = frame.find_sal().line
    gdb.execute("next", to_string=True)
    runs[line] = runs.get(line, 0) + 1
    key = "%d:%d" % (line, runs[line])
    read = out.setdefault(key, [])
    for expression, size in request["reads"].get(key, []):
        try:
            address = int(gdb.parse_and_eval("(unsigned long)(%s)" % expression))
            read.append(gdb.execute("monitor get_vbits 0x%x %d" % (address, size), to_string=True))
        except gdb.error:
            read.append(None)
with open(request["output"], "w") as f:
    json.dump(out, f)
gdb.execute("kill", to_string=True)
'''


def leaf_spans(shape, size):
    """(offset, size) of each leaf of a value record's shape, in the order records.leaves gives them."""
    kind = shape["kind"]
    if kind == "struct":
        return [(field["offset"] + o, s) for field in shape["fields"] for o, s in leaf_spans(field, field["size"])]
    if kind == "array":
        count = 1
        for n in shape["dims"]:
            count *= n
        each = size // count
        inner = leaf_spans({"kind": shape["element"], "fields": shape.get("fields")}, each)
        return [(k * each + o, s) for k in range(count) for o, s in inner]
    return [(0, size)]


def leaves_of(value):
    """(path, offset, size, whether the walk shows it set) of each leaf of a value record."""
    return [(path, offset, size, leaf is not None)
            for (path, _, leaf), (offset, size) in zip(records.leaves(value), leaf_spans(value, value["size"]))]


def bits_of(text):
    """A byte each of memcheck's answer: True where each bit is defined, False where none is, None else."""
    out = []
    for group in text.split():
        for k in range(0, len(group), 2):
            pair = group[k:k + 2]
            out.append(True if pair == "00" else False if pair == "ff" else None)
    return out


def compared(walk):
    """{"LINE:RUN": [(what it is, the expression of its storage in main, its leaves)]} of each step of main:
    main's variables declared since they came into sight, and the live heap blocks main's pointers reach,
    each by an expression gdb can evaluate."""
    out, runs, sight, ever = {}, {}, {}, set()
    for step in walk["steps"]:
        if step["sub"] is not None:
            continue
        runs[step["line"]] = runs.get(step["line"], 0) + 1
        main = records.frames(step)[0]
        now = {}
        for value in main["values"]:
            ident = (value["name"], value["declared"], value["address"])
            # (whether it came back into sight, having been out of it; whether its declaration has run since)
            again, declared = sight.get(ident) or (ident in ever, False)
            now[ident] = (again, declared or step["line"] == value["declared"])
        sight, ever = now, ever | set(now)
        reads = []
        blocks = {r["id"]: r for r in records.regions(step) if r["kind"] == "heap" and not r.get("freed")}
        reached = {}
        for value in main["values"]:
            again, declared = now[(value["name"], value["declared"], value["address"])]
            if value["kind"] not in ("int", "char", "bool", "float", "pointer", "array", "struct") or not declared or again:
                continue
            reads.append(("main's " + value["name"], "&" + value["name"], leaves_of(value)))
            if value["kind"] == "pointer":
                reach(value["value"], value["name"], blocks, reached)
        pending = list(reached.items())
        while pending:
            region, expression = pending.pop()
            block = blocks[region]["values"][0]
            reads.append((region, expression, leaves_of(block)))
            for path, kind, leaf in records.leaves(block):
                if kind == "pointer" and isinstance(leaf, dict):
                    inner = {}
                    reach(leaf, "(%s)%s" % (expression, path), blocks, inner)
                    for found, there in inner.items():
                        if found not in reached:
                            reached[found] = there
                            pending.append((found, there))
        out["%d:%d" % (step["line"], runs[step["line"]])] = reads
    return out


def reach(points, expression, blocks, reached):
    """Notes the heap block a pointer points at the start of, by the expression of the pointer."""
    if not points or points.get("region") not in blocks or points.get("position") != 0 or points["region"] in reached:
        return
    reached[points["region"]] = expression


class AgreesWithMemcheck(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="walk-definedness-")
        self.addCleanup(shutil.rmtree, self.folder)
        self.env = {**os.environ, "XDG_CACHE_HOME": os.path.join(self.folder, "cache")}
        self.compiler = "clang++" if support.debugger() == "lldb" else "g++"

    def walked(self, name, given):
        args = ["--input", os.path.join(FOLDER, given)] if given else []
        done = support.run_walk(os.path.join(FOLDER, name + ".cpp"), "--compiler", self.compiler, "--json", *args, env=self.env)
        self.assertEqual(done.returncode, 0, done.stderr)
        return json.loads(done.stdout)

    def memcheck(self, name, given, reads):
        """{"LINE:RUN": [bits' text]} of the program built without the walk's fill, run under memcheck."""
        program = os.path.join(self.folder, name)
        built = support.run(["g++", *building.program_flags(), "-o", program, os.path.join(FOLDER, name + ".cpp")], 120,
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        self.assertEqual(built.returncode, 0, built.stdout)
        prefix = os.path.join(self.folder, "vgdb")
        # each program's own files: the last one's log, already telling memcheck waits, and its bits must not be
        # taken for this one's while memcheck starts
        log = os.path.join(self.folder, name + ".memcheck.log")
        with open(os.path.join(FOLDER, given) if given else os.devnull, "rb") as stdin, \
                subprocess.Popen(["valgrind", "--tool=memcheck", "--vgdb=yes", "--vgdb-error=0", "--vgdb-prefix=" + prefix,
                                  "--log-file=" + log, program],
                                 stdin=stdin, stdout=subprocess.DEVNULL, start_new_session=True) as valgrind:
            try:
                self.waiting(valgrind, log)
                request = os.path.join(self.folder, name + ".request.json")
                output = os.path.join(self.folder, name + ".bits.json")
                with open(request, "w", encoding="utf-8") as f:
                    json.dump({"prefix": prefix, "pid": valgrind.pid, "most": 500, "output": output,
                               "reads": {key: [[expression, max(o + s for _, o, s, _ in leaves)] for _, expression, leaves in found]
                                         for key, found in reads.items()}}, f)
                script = os.path.join(self.folder, "oracle.py")
                with open(script, "w", encoding="utf-8") as f:
                    f.write(ORACLE)
                done = support.run(["gdb", "-q", "-batch", "-nx", "-x", script, program], VALGRIND_SECONDS,
                                   env={**os.environ, "ORACLE_REQUEST": request}, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
                self.assertTrue(os.path.exists(output), done.stdout.decode(errors="replace"))
                with open(output, encoding="utf-8") as f:
                    return json.load(f)
            finally:
                support.end(valgrind)
                valgrind.wait(timeout=30)

    @staticmethod
    def waiting(valgrind, log):
        """Returns once memcheck waits for gdb (its log says how to reach it)."""
        deadline = time.monotonic() + VALGRIND_SECONDS
        while time.monotonic() < deadline and valgrind.poll() is None:
            try:
                with open(log, encoding="utf-8", errors="replace") as f:
                    if "target remote" in f.read():
                        return
            except FileNotFoundError:
                pass
            time.sleep(0.05)
        raise AssertionError("memcheck never came to wait for gdb (it %s)" % ("ended" if valgrind.poll() is not None else "took too long"))

    def test_what_is_set_is_what_memcheck_says_is_defined(self):
        for name, given in PROGRAMS:
            with self.subTest(program=name):
                walk = self.walked(name, given)
                reads = compared(walk)
                bits = self.memcheck(name, given, reads)
                both = [key for key in reads if key in bits]
                self.assertGreater(len(both), 3, "the two runs share too few steps: %s against %s" % (sorted(reads), sorted(bits)))
                wrong = []
                for key in both:
                    for (what, expression, leaves), text in zip(reads[key], bits[key]):
                        if text is None:
                            wrong.append("after %s, memcheck's run cannot find %s" % (key, expression))
                            continue
                        each = bits_of(text)
                        for path, offset, size, is_set in leaves:
                            defined = each[offset:offset + size]
                            said = True if all(b is True for b in defined) else False if all(b is False for b in defined) else None
                            if said is None or said != is_set:
                                wrong.append("after line %s, %s%s: the walk shows it %s, memcheck's bits %s"
                                             % (key.replace(":", ", run "), what, path, "set" if is_set else "not yet set",
                                                " ".join("set" if b else "unset" if b is False else "part" for b in defined)))
                self.assertEqual(wrong, [])


def walk_of(test, name, *args):
    """The walk of a program of definedness/ as a learner's own file, under the debugger and compiler of the test."""
    folder = tempfile.mkdtemp(prefix="walk-definedness-")
    test.addCleanup(shutil.rmtree, folder)
    compiler = "clang++" if support.debugger() == "lldb" else "g++"
    done = support.run_walk(os.path.join(FOLDER, name + ".cpp"), "--compiler", compiler, "--json", *args,
                            env={**os.environ, "XDG_CACHE_HOME": os.path.join(folder, "cache")})
    test.assertEqual(done.returncode, 0, done.stderr)
    return json.loads(done.stdout)


class SameValueAgain(unittest.TestCase):
    """A routine's second call, whose frame holds what its first left: each store there is set all the same."""

    def test_a_store_of_the_value_already_there_sets_it(self):
        second = {}
        for step in walk_of(self, "again", "--into")["steps"]:
            if step["step"] == 2 and step["sub"] is not None:
                second[step["line"]] = {v["name"]: v["value"] for v in records.frames(step)[-1]["values"]}
        self.assertEqual(second[13]["cells"], [0, 0, 0, 0])
        self.assertEqual(second[15]["word"], [107, 111, 116, 0, None, None, None, None])
        self.assertEqual(second[17]["node"]["value"], None)
        self.assertTrue(second[17]["node"]["next"]["null"])
        self.assertEqual(second[19]["count"], 0)
        self.assertEqual(second[17]["count"], None)


class SetAnew(unittest.TestCase):
    """What memcheck cannot say: each pass of a loop makes the variables of its body anew."""

    def test_a_pass_of_a_loop_makes_its_variables_anew(self):
        seen = []
        for step in walk_of(self, "scopes")["steps"]:
            main = {v["name"]: v["value"] for v in records.frames(step)[0]["values"]}
            if "i" in main and main.get("i") is not None and "square" in main:
                seen.append((main["i"], step["line"], main["square"], main["odd"]))
        # before its declaration runs in the pass, and after `int odd;`, neither holds what last pass left it
        passes = {}
        for i, line, square, odd in seen:
            passes.setdefault(i, []).append((line, square, odd))
        for i in (1, 2):
            self.assertEqual(passes[i][0], (5, None, None), "pass %d, its first step: %s" % (i, passes[i]))
            self.assertIn((7, i * i, None), passes[i], "pass %d: %s" % (i, passes[i]))


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1] + sys.argv[1:])
