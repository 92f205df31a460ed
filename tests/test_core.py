"""The walk's own rules, over a scripted debugger: steps, routines, limits, diagnoses, pointers."""

import os
import shutil
import sys
import tempfile
import unittest

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))  # the walk's package
from walk.model import core  # noqa: E402
from walk.debuggers import debugger  # noqa: E402
from walk.model import model  # noqa: E402
from walk.system import process  # noqa: E402
from walk.model import records  # noqa: E402
from walk.model import regions  # noqa: E402
from walk.model import shapes  # noqa: E402
from walk.views import render  # noqa: E402

FOLDER = tempfile.mkdtemp(prefix="walk-core-")
SOURCE = os.path.join(FOLDER, "main.cpp")
LIBRARY = "/usr/src/libc/puts.c"


def tearDownModule():
    shutil.rmtree(FOLDER, ignore_errors=True)


class FakeSession(core.Session):
    """A debugger that replays scripted stops. A stop is a line of main, or a tuple of
    places (function, line) innermost first, or the string "exit" / "SIGFPE". Stepping out
    of main returns to its caller, or with exits_in_main=N the program exits with status N."""

    name = "fake"
    program = "fake"

    def __init__(self, stops, statement_lines, optimised=(), loop_back=None, producer="GNU C++20 -g -O0", brace=True,
                 exits_in_main=None, status=0):
        self.stops = stops
        self.at = 0
        self.returned = False  # main has returned to its caller
        self.status = status
        self.exits_in_main = exits_in_main
        self.lines = statement_lines
        self.optimised = optimised
        self.loop_back = loop_back  # where stepping past the last stop goes, if anywhere
        self.recorded = producer
        self.outs = 0
        last = statement_lines[-1] if statement_lines else 0
        with open(SOURCE, "w", encoding="utf-8") as source:
            # main's last line: a closing brace of its own, or the return and the brace together
            source.write("".join(("}\n" if brace else "return 0; }\n") if n == last else "step;\n" for n in range(1, last + 1)))

    def start(self):
        pass

    def producer(self):
        return self.recorded

    def statement_lines(self, function):
        return self.lines

    def function_line(self, function):
        return 100

    def source_path(self):
        return SOURCE

    def current(self):
        return self.stops[self.at] if self.at < len(self.stops) else "exit"

    def stack(self):
        stop = self.current()
        if self.returned:
            return [core.Place("__libc_start_call_main", 0, LIBRARY, True, 9)]
        if stop == "exit":
            return []
        if isinstance(stop, str):
            stop = 3
        inner = list(stop) if isinstance(stop, tuple) else []
        places = [core.Place(f, l, LIBRARY if f == "puts" else SOURCE, True, 7) for f, l in inner]
        main_line = stop if isinstance(stop, int) else 2
        return places + [core.Place("main", main_line, SOURCE, True, None)]

    def step(self, into):
        self.at += 1
        if self.at == len(self.stops) and self.loop_back is not None:
            self.at = self.loop_back

    def step_out(self):
        if isinstance(self.current(), int):  # main's own frame
            if self.exits_in_main is None:
                self.returned = True
            else:
                self.at, self.status = len(self.stops), self.exits_in_main
            return
        self.outs += 1
        self.step(False)

    def stop(self):
        stop = self.current()
        if self.returned:
            return model.Stop("step")
        if stop == "exit":
            return model.Stop("exit", status=self.status)
        if isinstance(stop, str):
            return model.Stop("signal", signal=stop, function="main", line=3)
        return model.Stop("step")

    def values(self, level):
        if level > 0:
            return [model.Value("n", "int", 100, 3000, 4, None, signed=True)]
        out = [model.Value("tab", "array", 2, 1000, 24, None, element_size=4, element_kind="int", dims=[6]),
               model.Value("wsk", "pointer", 3, 2000, 8, None, element_size=4, element_kind="int"),
               model.Value("b", "int", 4, 2008, 4, None)]
        for value in out:
            if value.name in self.optimised:
                value.optimised_out = True
        return out

    def read_memory(self, address, size):
        if address == 2000:  # wsk: tab - 2
            return (1000 - 8).to_bytes(8, "little")
        return bytes(size)

    def pointer_size(self):
        return 8

    def code_owner(self, address):
        return None

    def finish(self):
        self.returned, self.at = False, len(self.stops)
        return self.status


def walk(session, into=False, max_steps=50):
    return core.Walk(session, into=into, max_steps=max_steps).run()


class Steps(unittest.TestCase):
    def test_steps_are_stops(self):
        cases = [
            ("one line a step", [2, 3, 4, 5], [1, 2, 3, 4, 5], True, [2, 3, 4]),
            ("a loop steps its lines again", [2, 3, 2, 3, 4, 5], [1, 2, 3, 4, 5], True, [2, 3, 2, 3, 4]),
            ("a branch not taken", [2, 4, 5], [1, 2, 3, 4, 5], True, [2, 4]),
            ("the return on the closing line", [2, 3], [1, 2, 3], False, [2, 3]),
            ("main all on one line", [1], [1], False, [1]),
        ]
        for name, stops, lines, brace, want in cases:
            with self.subTest(name):
                got = walk(FakeSession(stops, lines, brace=brace))
                self.assertEqual([r["line"] for r in got["steps"]], want)
                self.assertEqual([r["step"] for r in got["steps"]], list(range(1, len(want) + 1)))
                self.assertEqual(got["end"], {"kind": "exit", "status": 0})

    def test_a_return_to_the_middle_of_the_calling_line_is_the_same_step(self):
        stops = [2, (("foo", 7),), 2, 3, 4, 5]
        session = FakeSession(stops, [1, 2, 3, 4, 5])
        # lldb's return: main again, on the calling line, not at its start
        original = session.stack

        def stack():
            places = original()
            if session.at == 2:
                places[0] = places[0]._replace(at_start=False)
            return places
        session.stack = stack
        got = walk(session, into=True)
        self.assertEqual([(r["function"], r["line"], r["sub"]) for r in got["steps"]],
                         [("foo", 100, 1), ("main", 2, None), ("main", 3, None), ("main", 4, None)])

    def test_the_run_time_is_stepped_out_of_at_once(self):
        session = FakeSession([2, (("puts", 40), ("foo", 7)), (("foo", 8),), 3, 4, 5], [1, 2, 3, 4, 5])
        got = walk(session, into=True)
        self.assertEqual(session.outs, 1)
        self.assertEqual([r["function"] for r in got["steps"]], ["foo", "main", "main", "main"])

    def test_each_end(self):
        cases = [
            ("a routine that never returns", FakeSession([2, (("foo", 7),), (("foo", 8),)], [1, 2, 3], loop_back=1), True,
             {"kind": "cut", "by": "max-steps"}, "the walk reached its --max-steps 50 before main returned"),
            ("a loop in main that never ends", FakeSession([2, 3], [1, 2, 3, 4], loop_back=0), False,
             {"kind": "cut", "by": "max-steps"}, "the walk reached its --max-steps 50 before main returned"),
            ("the program ends inside main", FakeSession([2, "exit"], [1, 2, 3, 4, 5]), False,
             {"kind": "exit", "status": 0, "line": 2}, "the process exited with status 0 during line 2: main never returned."),
            ("main returns 3", FakeSession([2, 3, 4], [1, 2, 3, 4], status=3), False, {"kind": "exit", "status": 3},
             "main returned; the process exited with status 3."),
            # exit(3), _exit(3) or quick_exit(3) as main's last line: main never returns from it
            ("the program ends on main's last line", FakeSession([2, 3], [1, 2, 3], brace=False, exits_in_main=3), False,
             {"kind": "exit", "status": 3, "line": 3}, "the process exited with status 3 during line 3: main never returned."),
            ("a signal", FakeSession([2, "SIGFPE"], [1, 2, 3, 4, 5]), False,
             {"kind": "signal", "signal": "SIGFPE", "function": "main", "line": 3}, "step 1 (line 2) ended in SIGFPE in main at line 3"),
        ]
        for name, session, into, end, shown in cases:
            with self.subTest(name):
                got = walk(session, into=into)
                self.assertEqual(got["end"], end)
                self.assertEqual(got["exit_status"], end.get("status"))
                got["debugger_version"] = "1"
                self.assertIn(shown, render.table(got, False).splitlines()[-1])
                if end["kind"] == "cut":
                    self.assertTrue(got["steps"], "the steps taken are not shown")
                    self.assertEqual(render.status(got), process.STEP_LIMIT)
                if end["kind"] == "signal":
                    self.assertEqual(got["steps"][-1]["stop"]["signal"], "SIGFPE")

    def test_a_signal_in_the_run_time_is_placed_in_the_program_frame_that_called_it(self):
        class Paused(FakeSession):
            def stack(self):
                if self.current() != "SIGALRM":
                    return super().stack()
                return [core.Place("__libc_pause", 29, LIBRARY, False, 7), core.Place("main", 3, SOURCE, False, None)]

            def stop(self):
                if self.current() != "SIGALRM":
                    return super().stop()
                return model.Stop("signal", signal="SIGALRM", function="__libc_pause", line=29)
        got = walk(Paused([2, "SIGALRM"], [1, 2, 3, 4, 5]))
        self.assertEqual(got["end"], {"kind": "signal", "signal": "SIGALRM", "function": "main", "line": 3, "in_library": True})
        self.assertIn("ended in SIGALRM in main at line 3, inside library code it called: a signal the program has no handler for",
                      render.table(got, False))

    def test_the_limit_counts_every_step_taken(self):
        got = walk(FakeSession([2, 3], [1, 2, 3, 4], loop_back=0), max_steps=7)
        self.assertEqual(len(got["steps"]), 7)


# main of a learner's loop as g++ builds it with the sanitizer: (address, line, instruction), and
# the line table's line starts (the rows it marks as statements), past the prologue at 0x1139.
LOOP = [(0x1139, 2, "push %rbp"), (0x1142, 3, "movl $0x0,-0x14(%rbp)"), (0x1149, 4, "movl $0x0,-0x18(%rbp)"),
        (0x1150, 4, "jmp 0x11c9"), (0x1152, 5, "mov -0x18(%rbp),%edx"), (0x1155, 5, "movslq %edx,%rax"),
        (0x117a, 5, "mov -0x14(%rbp),%edx"), (0x1181, 5, "jno 0x119d"), (0x1198, 5, "call 0x1030"),
        (0x119d, 5, "mov %ebx,-0x14(%rbp)"), (0x11a0, 4, "mov -0x18(%rbp),%eax"), (0x11a8, 4, "jno 0x11c6"),
        (0x11c1, 4, "call 0x1030"), (0x11c6, 4, "mov %ebx,-0x18(%rbp)"), (0x11c9, 4, "cmpl $0xf423f,-0x18(%rbp)"),
        (0x11d0, 4, "jle 0x1152"), (0x11d2, 7, "mov $0x0,%eax"), (0x11d7, 8, "mov -0x8(%rbp),%rbx"), (0x11dc, 8, "ret")]
LOOP_STARTS = [0x1142, 0x1149, 0x1150, 0x1152, 0x1155, 0x117a, 0x11a0, 0x11c9, 0x11d2, 0x11d7]


class Pruning(unittest.TestCase):
    """The line starts a step can come to first from another line are all kept: a step ends at the first it meets."""

    def pruned(self, code, starts, entry=0x1142):
        rows = core.LineStarts()
        line = {address: n for address, n, _ in code}
        for address in starts:
            rows.add(0x1139, address, SOURCE, line[address], entry=address == entry)
        rows.prune(0x1139, [core.Instruction(a, (SOURCE, n), *core.flow_of(text)) for a, n, text in code])
        return sorted(rows.functions[0x1139])

    def test_the_rows_only_their_own_line_runs_into_go(self):
        # line 5 is entered at 0x1152 (the loop's jle), line 4 at 0x1149 and 0x11a0 (run into from 3 and 5)
        self.assertEqual(self.pruned(LOOP, LOOP_STARTS), [0x1142, 0x1149, 0x1152, 0x11a0, 0x11d2, 0x11d7])

    def test_what_keeps_a_row(self):
        def changed(address, text=None, line=None):
            return [(a, line if a == address and line is not None else n, text if a == address and text else t) for a, n, t in LOOP]
        cases = [
            # a jump from another line into the middle of line 5's code: the step ends at the next row
            ("a line entered mid-row keeps its rows", changed(0x11d0, "jle 0x1158") + [(0x1158, 5, "nop")],
             LOOP_STARTS, {0x1155, 0x117a}),
            ("a jump from another line to a row keeps it", changed(0x11d0, "jle 0x117a"), LOOP_STARTS, {0x117a}),
            ("a computed jump keeps every row", changed(0x11d0, "notrack jmp *%rax"), LOOP_STARTS, set(LOOP_STARTS)),
            # the call's return runs on into the next line: line 4 of 0x11a0 is come to from line 5
            ("the line after a call keeps its row", changed(0x119d, "call 0x1040"), LOOP_STARTS, {0x11a0}),
        ]
        for name, code, starts, kept in cases:
            with self.subTest(name):
                code = sorted(code)
                self.assertLessEqual(kept, set(self.pruned(code, starts)))


class Switches(unittest.TestCase):
    """What a step by stops has on: never the breakpoint it stands at; its line's other starts until a step
    from the line comes back to one in its frame (a loop on the line), then none of them."""

    def starts(self):
        rows = core.LineStarts()
        for address, line in ((0x1149, 4), (0x1152, 5), (0x11a0, 4), (0x11d2, 7)):
            rows.add(0x1139, address, SOURCE, line, entry=address == 0x1149)
        return rows

    def test_what_a_step_has_on(self):
        cases = [
            # (name, into, where the step stands, whether its line looped, what is on)
            ("the line's other start stays on", False, 0x11a0, False, {0x1149, 0x1152, 0x11d2}),
            ("a line that looped has none of its own", False, 0x11a0, True, {0x1152, 0x11d2}),
            ("mid-row, every start is on", False, 0x11a5, False, {0x1149, 0x1152, 0x11a0, 0x11d2}),
            ("a step into a routine keeps its entry", True, 0x1149, False, {0x1149, 0x1152, 0x11a0, 0x11d2}),
            ("and keeps it once the line looped", True, 0x11a0, True, {0x1149, 0x1152, 0x11d2}),
        ]
        for name, into, at, looped, on in cases:
            with self.subTest(name):
                rows = self.starts()
                if looped:
                    self.assertEqual(rows.looped(into, 0x1139, SOURCE, 4, at), on)
                self.assertEqual(rows.wanted(into, 0x1139, SOURCE, 4, at), on)

    def test_a_loop_is_met_again_only_in_its_own_frame(self):
        rows = self.starts()
        self.assertTrue(rows.again("same", 0x1149, SOURCE, 4))
        self.assertFalse(rows.again("deeper", 0x1149, SOURCE, 4))
        self.assertFalse(rows.again("same", 0x1152, SOURCE, 4))
        self.assertFalse(rows.ends_step("same", False, 0x1149, SOURCE, 4))
        self.assertTrue(rows.ends_step("same", False, 0x1152, SOURCE, 4))


class CutShort(unittest.TestCase):
    """A walk its deadline cuts short is built from the steps the driver wrote as it went."""

    def test_the_steps_written_are_the_walk_so_far(self):
        journal = os.path.join(FOLDER, "steps.jsonl")
        self.addCleanup(os.remove, journal)
        journaled = core.Walk(FakeSession([2, 3, 4, 5], [1, 2, 3, 4, 5]), journal=journal, version="1").run()
        self.assertNotIn("steps", journaled, "the driver keeps the steps it has written")
        whole = core.Walk(FakeSession([2, 3, 4, 5], [1, 2, 3, 4, 5]), version="1").run()
        with open(journal, "a", encoding="utf-8") as f:
            f.write('{"step": {"step": 5, "li')  # the line the debugger was writing as it was killed
        cut = debugger.steps_written(journal, model.Stop("cut", by="timeout", seconds=4))
        self.assertEqual(cut["steps"], whole["steps"])
        self.assertEqual(cut["storage"], whole["storage"])
        self.assertEqual({k: cut[k] for k in ("debugger", "debugger_version", "program", "source", "max_steps")},
                         {k: whole[k] for k in ("debugger", "debugger_version", "program", "source", "max_steps")})
        self.assertEqual(cut["end"], {"kind": "cut", "by": "timeout", "seconds": 4})
        self.assertIsNone(cut["exit_status"])
        self.assertEqual(render.status(cut), process.CUT_BY_TIMEOUT)
        self.assertEqual(render.table(cut, False).splitlines()[-1],
                         "cut at step 3 after 4 s: the walk took longer than its --timeout; give it a longer --timeout to see the rest")

    def test_nothing_written_is_no_walk(self):
        journal = os.path.join(FOLDER, "empty.jsonl")
        self.addCleanup(os.remove, journal)
        with open(journal, "w", encoding="utf-8") as f:
            f.write('{"he')
        self.assertIsNone(debugger.steps_written(journal, model.Stop("cut", by="timeout", seconds=1)))
        self.assertIsNone(debugger.steps_written(os.path.join(FOLDER, "missing.jsonl"), model.Stop("cut")))


class Diagnoses(unittest.TestCase):
    def test_each_names_its_fix(self):
        cases = [
            ("no line information", FakeSession([2], []), "no line information", "debug information"),
            ("optimised out", FakeSession([2, 3, 4, 5], [1, 2, 3, 4, 5], optimised=("b",)), "b is optimised out", "-O0"),
            ("recorded -O2", FakeSession([2, 3], [1, 2, 3], producer="GNU C++20 12.2.0 -g -O2 -std=c++20"),
             "records -O2", "-O0"),
        ]
        for name, session, message, fix in cases:
            with self.subTest(name):
                with self.assertRaises(core.WalkError) as caught:
                    walk(session)
                self.assertIn(message, str(caught.exception))
                self.assertIn(fix, str(caught.exception))

    def test_optimisation_flag(self):
        cases = [
            ("GNU C++20 12.2.0 -mtune=generic -g -O0 -std=c++20", None),
            ("GNU C++20 12.2.0 -g -O2", "-O2"),
            ("GNU C++20 12.2.0 -O2 -g -O0", None),
            ("GNU C++20 12.2.0 -O0 -Og", "-Og"),
            ("GNU C++20 12.2.0 -Os", "-Os"),
            ("GNU C++20 12.2.0 -O", "-O"),
            ("Debian clang version 14.0.6", None),
            (None, None),
        ]
        for producer, want in cases:
            with self.subTest(producer):
                self.assertEqual(core.optimisation_flag(producer), want)


class Pointers(unittest.TestCase):
    def test_where_a_pointer_points(self):
        tab = model.Value("tab", "array", 1, 1000, 24, [0] * 6, element_size=4, element_kind="int", dims=[6])
        other = model.Value("u", "array", 1, 1100, 8, [0] * 2, element_size=4, element_kind="int", dims=[2])
        every = [model.Frame("main", 1, [tab, other])]
        cases = [
            ("inside", 1008, 4, ("tab", 2)),
            ("two before", 992, 4, ("tab", -2)),
            ("one past the end", 1024, 4, ("tab", 6)),
            ("into the second array", 1104, 4, ("u", 1)),
            ("far from both", 5000, 4, None),
            ("between elements", 1002, 4, None),
            ("a pointer of another size", 1008, 8, None),
        ]
        for name, address, size, want in cases:
            with self.subTest(name):
                pointer = model.Value("p", "pointer", 2, 2000, 8, address, element_size=size)
                got = regions.locate(pointer.shape.element, address, every)
                self.assertEqual(None if got.array is None else (got.array, got.position), want)
                self.assertEqual(got.address, address)
        null = regions.locate(model.Value("p", "pointer", 2, 2000, 8, 0, element_size=4).shape.element, 0, every)
        self.assertTrue(null.null)
        self.assertEqual(null.describe(), "null")

    def test_the_shipped_fields(self):
        got = walk(FakeSession([2, 3, 4, 5], [1, 2, 3, 4, 5]))
        first, second = (records.values(r) for r in got["steps"][:2])
        self.assertIsNone(first["wsk"]["value"], "wsk is set before its line ran")
        self.assertEqual(second["wsk"]["value"]["position"], -2)
        self.assertEqual(second["wsk"]["value"]["array"], "tab")
        self.assertEqual(second["tab"]["value"], [0] * 6)
        self.assertEqual([v["name"] for v in got["steps"][1]["frames"][0]["values"]], ["tab", "wsk", "b"])
        self.assertEqual(got["format"], 3)


class Decoding(unittest.TestCase):
    def test_values_from_their_bytes(self):
        cases = [
            ("int", dict(kind="int", size=4), (-3).to_bytes(4, "little", signed=True), -3),
            ("unsigned", dict(kind="int", size=4, signed=False), (2**32 - 3).to_bytes(4, "little"), 2**32 - 3),
            ("char", dict(kind="char", size=1), b"A", 65),
            ("bool", dict(kind="bool", size=1), b"\x01", True),
            ("double", dict(kind="float", size=8), bytes.fromhex("000000000000f83f"), 1.5),
            ("long double", dict(kind="float", size=16), bytes.fromhex("0000000000000080ff3f") + bytes(6), 1.0),
            ("two rows", dict(kind="array", size=24, element_size=4, element_kind="int", dims=[2, 3]),
             b"".join(k.to_bytes(4, "little") for k in range(6)), [[0, 1, 2], [3, 4, 5]]),
            # each kind and width of element, read in one call where struct can
            ("signed chars", dict(kind="array", size=2, element_size=1, element_kind="char", dims=[2]), b"\xff\x41", [-1, 65]),
            ("unsigned chars", dict(kind="array", size=2, element_size=1, element_kind="char", signed=False, dims=[2]),
             b"\xff\x41", [255, 65]),
            ("shorts", dict(kind="array", size=4, element_size=2, element_kind="int", dims=[2]), b"\xfe\xff\x02\x00", [-2, 2]),
            ("unsigned long longs", dict(kind="array", size=16, element_size=8, element_kind="int", signed=False, dims=[2]),
             b"\xff" * 8 + bytes(8), [2**64 - 1, 0]),
            ("bools", dict(kind="array", size=3, element_size=1, element_kind="bool", dims=[3]), b"\x00\x01\x02", [False, True, True]),
            ("floats", dict(kind="array", size=8, element_size=4, element_kind="float", dims=[2]),
             bytes.fromhex("0000c03f000080bf"), [1.5, -1.0]),
            ("long doubles", dict(kind="array", size=32, element_size=16, element_kind="float", dims=[2]),
             (bytes.fromhex("0000000000000080ff3f") + bytes(6)) * 2, [1.0, 1.0]),
        ]
        for name, shape, data, want in cases:
            with self.subTest(name):
                value = model.Value("v", shape.pop("kind"), 1, 0, shape.pop("size"), None, **shape)
                value.decode(data)
                self.assertEqual(value.value, want)


class LargeArrays(unittest.TestCase):
    """An array too large to record whole, read through the debugger where no /proc is there to read (a remote
    target): what each step's record keeps of it, and what it says the step changed, page by page."""

    BASE = 0x20008  # not at a page's start: element 340 of 12 bytes runs across the page at 0x21000

    class Session(FakeSession):
        def __init__(self, writes):
            super().__init__([2, 3, 4, 5, 6], [1, 2, 3, 4, 5, 6])
            self.memory = bytearray(12 * 2000)
            self.writes = writes  # step -> [(offset, bytes)] its line writes
            self.large_reads = 0

        def values(self, level):
            point = shapes.Shape("struct", 12, name="Point", fields=[(n, 4 * k, shapes.Shape("int", 4)) for k, n in enumerate("xyz")])
            shape = shapes.Shape("array", 12 * 2000, element=point, dims=[2000])
            return [model.Value("pts", "array", 0, LargeArrays.BASE, shape.size, None, shape=shape)]  # declared before line 1

        def step(self, into):
            super().step(into)
            for offset, data in self.writes.get(self.at, ()):
                self.memory[offset:offset + len(data)] = data

        def read_memory(self, address, size):
            if size > 4096:
                self.large_reads += 1
            # the pages it lies in, zeros beyond it
            start = address - LargeArrays.BASE
            low, high = max(start, 0), max(min(start + size, len(self.memory)), 0)
            return bytes(max(-start, 0)) + bytes(self.memory[low:high]) + bytes(size - max(-start, 0) - max(high - low, 0))

    def test_what_each_step_keeps_and_changed(self):
        number = (7).to_bytes(4, "little")
        writes = {  # by the step they are seen at: the first sees the array as it begins
            2: [(12 * 340 + 8, number)],  # pts[340].z: the page after the one its element starts in
            3: [(12 * k, number) for k in range(1000, 1100)],  # a hundred elements' x, over a page's end
        }
        session = self.Session(writes)
        got = walk(session)
        pts = [records.values(r)["pts"] for r in got["steps"]]
        self.assertTrue(session.large_reads, "read through the debugger")
        # the first step: set whole, so changed whole: its ends and its first 64 between them kept
        self.assertEqual(pts[0]["changes"], 6000)
        self.assertEqual(len(pts[0]["kept"]), 70)
        self.assertEqual(pts[0]["left_out"], {"elements": 1930, "why": pts[0]["left_out"]["why"]})
        # a member written in the page after the one its element starts in
        self.assertEqual(pts[1]["kept"], [0, 1, 2, 340, 1997, 1998, 1999])
        self.assertEqual(pts[1]["changed"], [3 * 340 + 2])
        self.assertEqual(records.element_at(pts[1], 340), {"x": 0, "y": 0, "z": 7})
        # a hundred elements changed: the first 64 kept, all counted
        self.assertEqual(pts[2]["changes"], 100)
        self.assertEqual(pts[2]["kept"], [0, 1, 2] + list(range(1000, 1064)) + [1997, 1998, 1999])
        self.assertEqual(pts[2]["changed"], [3 * k for k in range(1000, 1064)])
        self.assertIs(records.element_at(pts[2], 1064), records.LEFT_OUT)
        self.assertEqual(records.element_at(pts[2], 1063), {"x": 7, "y": 0, "z": 0})
        # a step that wrote nothing changed nothing
        self.assertEqual((pts[3]["changes"], pts[3]["changed"]), (0, []))


class Table(unittest.TestCase):
    def test_columns_or_a_list_of_changes_by_the_width(self):
        got = walk(FakeSession([2, 3, 4, 5], [1, 2, 3, 4, 5]))
        got["debugger_version"] = "1"
        wide = render.table(got, False, width=200).splitlines()
        self.assertTrue(wide[3].startswith("step   tab[0]  [1]  [2]  [3]  [4]  [5]  wsk    b   line"), wide[3])
        self.assertEqual(wide[4].split()[:9], ["1", "0*", "0*", "0*", "0*", "0*", "0*", render.UNSET, render.UNSET])
        narrow = render.table(got, False, width=40).splitlines()
        self.assertIn("too many values for a table 40 wide", narrow[1])
        self.assertEqual(narrow[3], "step   line  source")
        # what each step changed, under it: step 2 sets the cursor, two before the table
        second = narrow.index(next(line for line in narrow if line.startswith("   2 ")))
        self.assertEqual(narrow[second + 1].strip(), "wsk = -2")


if __name__ == "__main__":
    sys.exit(unittest.main(verbosity=2))
