#!/usr/bin/env python3
"""How fast the walk is, in figures, each against its goal: no goal here is a test.

1. The shipped program: the walk against a bare `gdb -batch` that breaks at
   main, runs and prints the locals, in the same run, and the ratio (goal: at
   most 1.0), with the system's Python and with the first python3 on PATH.
2. A generated loop in main of about 1,000 and 10,000 steps: milliseconds a
   step, and the peak memory of the walk and of its debugger, each of which
   should grow by under 1 KB a step past the first thousand; and the 10,000
   steps' time against the default deadline, which must not be what cuts them.
3. Recursions: one without end, its calls with and without an array of their
   own (the stack runs out some 29,000 or 175,000 calls deep), seconds to the
   SIGSEGV under gdb and lldb; and one 300 calls deep stepped with --into,
   milliseconds a step, which should not grow with the depth.

4. Stepping by stops: 10,000 steps of a learner's loop (its file built as the walk
   builds one, with the sanitizer), walked by stops, against 10,000 `next`s of a
   bare gdb over the same binary (goal: at most a fifth of their time), and under
   lldb against its own `thread step-over`; the same walk by the debugger's own
   stepping (WALK_STEPPING=next) beside them; and a loop of 300,000 passes on one
   line, which walks as one step in about the program's own time and the walk's
   start (goal: at most that start and a tenth, and twice the program's time).
   One run each.
5. Input typed at the program's terminal: 5,000 and 20,000 short lines, and
   4 MiB of them (the most --input takes), read by a scanf loop on one line (one
   step), under gdb and lldb: seconds and lines a second, beside the same walk
   without input. One run each.
6. A wide table of answers: a header of 20,000 and of 100,000 columns (b+0, b+1, ...), a row
   of a step, checked against the shipped program's walk with --check: seconds each (goal: the
   wider at most 5 times the narrower, as time that grows with the columns, not their square).
7. Large arrays: a heap block of 4,000,000 and of 10,000,000 ints and a global of 4,000,000, a few
   elements changed at a few steps, and the block of 10,000,000 written whole at one step, walked under
   gdb and lldb: seconds, and the peak memory of the walk and of its debugger, which keeps a large
   array's pages the program has touched (none grows with the steps).
8. A linked list of 100 and of 300 heap nodes, a node pushed a step and then walked by a cursor:
   milliseconds a step under each debugger (goal: the longer list's at most 3 times the shorter's,
   as each step's pointers are looked up in an index of its objects, not in every object for each).
9. What is set, two ways: the learner's loop under valgrind's memcheck, gdb continued through its
   gdbserver (vgdb) to a breakpoint at each line start of main and asking for the bits of main's
   variables at each stop (monitor get_vbits), against the same stops natively reading their bytes;
   memcheck's start to main against the native one's; and what the fill the walk chose costs the
   program at run time: the loop of 1,000,000 passes and 200,000 allocations, each built and run with
   and without it (-ftrivial-auto-var-init=pattern, glibc.malloc.perturb). One run each.

Usage: bench/walk_speed.py [--program build/debug/main] [--runs 5] [--python /usr/bin/python3] [--only 1 --only 5]
                           [--walk OTHER/walk/walk.py]   (another checkout's walk, to compare: an earlier commit's)
"""

import argparse
import glob
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.realpath(__file__)))
WALK = os.path.join(ROOT, "walk", "walk.py")
DEADLINE = 600
RATIO_GOAL = 1.0
STEP_MEMORY_GOAL = 1.0  # KB a step past the first thousand

# Runs the walk in this process and says how much memory it and its debugger (the largest of
# the processes it waited for) held at their peaks, in KB.
PEAKS = """\
import resource, runpy, sys
sys.argv = sys.argv[1:]
try:
    runpy.run_path(sys.argv[0], run_name="__main__")
finally:
    sys.stderr.write("peaks: %d %d\\n" % (resource.getrusage(resource.RUSAGE_SELF).ru_maxrss,
                                          resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss))
"""

ENDLESS = """\
int down(int n)
{
    int trail[%d] = {n};
    if (n != -1) {
        trail[0] = down(n + 1);
    }
    return trail[0];
}
int main()
{
    return down(0);
}
"""

DEEP = """\
int depth(int n)
{
    int below = 0;
    if (n > 0) {
        below = depth(n - 1);
    }
    return below + 1;
}
int main()
{
    return depth(%d) & 0;
}
"""

LOOP = """\
int main()
{
    int s = 0;
    for (int i = 0; i < %d; ++i) {
        s += i;
    }
    return s & 0;
}
"""


# A learner's loop, long enough that 10,000 steps never reach its end.
LEARNERS_LOOP = """\
int main()
{
    int s = 0;
    for (int i = 0; i < 1000000; ++i) {
        s += i % 7;
    }
    return s & 0;
}
"""

# A loop on one line, calling a routine at each pass.
ONE_LINE = """\
int twice(int v)
{
    return 2 * v;
}

int main()
{
    int s = 0;
    for (int i = 0; i < %d; ++i) s += twice(i) & 1;
    return s & 0;
}
"""
STEPS_GOAL = 0.2  # of the debugger's own stepping, a step by stops

# Sums the numbers of its input, one step for all of them.
TYPED = """\
#include <cstdio>

int main()
{
    int x = 0;
    long sum = 0;
    while (std::scanf("%d", &x) == 1) sum += x;
    std::printf("%ld\\n", sum);
    return 0;
}
"""
TYPED_MOST = 4 << 20  # bytes of input --input takes

# The least a step by stops can cost: the debugger alone, with a breakpoint at every line start of
# main, continued to the next one COUNT times and reading nothing (the walk disables the line's own).
GDB_CONTINUES = """\
import gdb
gdb.execute("break main")
gdb.execute("run")
block = gdb.block_for_pc(gdb.newest_frame().pc())
while block.function is None:
    block = block.superblock
gdb.execute("delete")
for row in gdb.newest_frame().find_sal().symtab.linetable():
    if block.start <= row.pc < block.end:
        gdb.Breakpoint("*%d" % row.pc, internal=True).silent = True
for _ in range(COUNT):
    gdb.execute("continue", to_string=True)
"""
LLDB_CONTINUES = """\
import lldb
debugger = lldb.debugger
debugger.SetAsync(False)
target = debugger.GetSelectedTarget()
target.BreakpointCreateByName("main")
process = target.LaunchSimple(None, None, ".")
frame = process.GetSelectedThread().GetFrameAtIndex(0)
function = frame.GetFunction()
start, end = (a.GetLoadAddress(target) for a in (function.GetStartAddress(), function.GetEndAddress()))
unit = frame.GetCompileUnit()
target.DeleteAllBreakpoints()
for k in range(unit.GetNumLineEntries()):
    row = unit.GetLineEntryAtIndex(k).GetStartAddress().GetLoadAddress(target)
    if start <= row < end:
        target.BreakpointCreateByAddress(row)
for _ in range(COUNT):
    process.Continue()
process.Kill()
"""
ONE_LINE_PASSES = 300000

# Section 8: stops at every line start of main, natively or through memcheck's gdbserver, reading at each the
# bytes of main's variables, or memcheck's bits of them.
GDB_BITS = """\
import gdb
TARGET
block = gdb.block_for_pc(gdb.newest_frame().pc())
while block.function is None:
    block = block.superblock
gdb.execute("delete")
for row in gdb.newest_frame().find_sal().symtab.linetable():
    if block.start <= row.pc < block.end:
        gdb.Breakpoint("*%d" % row.pc, internal=True).silent = True
inferior = gdb.selected_inferior()
for _ in range(COUNT):
    gdb.execute("continue", to_string=True)
    frame = gdb.newest_frame()
    inner = frame.block()
    while inner is not None:
        for sym in inner:
            if sym.is_variable:
                address, size = int(sym.value(frame).address), sym.type.sizeof
                READ
        inner = None if inner.function is not None else inner.superblock
gdb.execute("kill")
"""
NATIVE_TARGET = 'gdb.execute("break main")\ngdb.execute("run", to_string=True)'
REMOTE_TARGET = 'gdb.execute("target remote | vgdb --vgdb-prefix=PREFIX --pid=PID", to_string=True)\n' \
                'gdb.execute("break main")\ngdb.execute("continue", to_string=True)'
NATIVE_READ = "inferior.read_memory(address, size)"
BITS_READ = 'gdb.execute("monitor get_vbits 0x%x %d" % (address, size), to_string=True)'
ALLOCATIONS = """\
#include <cstdlib>
int main()
{
    long s = 0;
    for (int i = 0; i < 200000; ++i) {
        int* p = static_cast<int*>(std::malloc(64));
        p[i % 16] = i;
        s += p[i % 16];
        std::free(p);
    }
    return static_cast<int>(s & 0);
}
"""

# A heap block or a global of millions of ints, a few elements changed at a few steps.
LARGE_BLOCK = """\
int main()
{
    int* big = new int[%(n)d];
    big[0] = 1;
    big[%(n)d / 2] = 2;
    big[%(n)d - 1] = 3;
    delete[] big;
    return 0;
}
"""
# the same block, every element written at one step and read at each
WRITTEN_BLOCK = """\
int main()
{
    int* big = new int[%(n)d];
    for (int i = 0; i < %(n)d; ++i) big[i] = i;
    big[%(n)d / 2] = 2;
    big[%(n)d - 1] = 3;
    delete[] big;
    return 0;
}
"""
LARGE_GLOBAL = """\
int big[%(n)d];
int main()
{
    big[0] = 1;
    big[%(n)d / 2] = 2;
    big[%(n)d - 1] = 3;
    return 0;
}
"""


def timed(command, ok=(0,), env=None, keep=False):
    """(seconds, peak resident kilobytes of the command and what it waited for, what it said on standard error;
    with keep, what it wrote on standard output instead)."""
    start = time.perf_counter()
    out = tempfile.TemporaryFile() if keep else subprocess.DEVNULL  # pylint: disable=consider-using-with
    proc = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.PIPE,
                            start_new_session=True, env=env)
    deadline = start + DEADLINE
    while True:
        pid, status, usage = os.wait4(proc.pid, os.WNOHANG)
        if pid:
            break
        if time.perf_counter() > deadline:
            os.killpg(proc.pid, 9)
            raise SystemExit("%s did not end within %d s" % (command[0], DEADLINE))
        time.sleep(0.002)
    seconds = time.perf_counter() - start
    proc.returncode = os.waitstatus_to_exitcode(status)
    err = proc.stderr.read().decode(errors="replace")
    proc.stderr.close()
    if proc.returncode not in ok:
        raise SystemExit("%s failed (%d): %s" % (" ".join(command), proc.returncode, err.strip()))
    if keep:
        out.seek(0)
        err = out.read().decode(errors="replace")
        out.close()
    return seconds, usage.ru_maxrss, err


def best(command, runs, ok=(0,)):
    results = [timed(command, ok) for _ in range(runs)]
    return statistics.median(r[0] for r in results), max(r[1] for r in results)


def alternately(commands, runs):
    """The median seconds of each command, run in turns: a machine whose load changes weighs on each alike."""
    seconds = [[] for _ in commands]
    for _ in range(runs):
        for k, command in enumerate(commands):
            seconds[k].append(timed(command)[0])
    return [statistics.median(each) for each in seconds]


def peaks(python, args, runs, ok=(0,)):
    """(median seconds, peak KB of the walk, peak KB of its debugger) of a walk."""
    results = []
    for _ in range(runs):
        seconds, _, err = timed([python, "-c", PEAKS, WALK, *args], ok)
        walk_kb, debugger_kb = (int(x) for x in err.rsplit("peaks: ", 1)[1].split())
        results.append((seconds, walk_kb, debugger_kb))
    return statistics.median(r[0] for r in results), max(r[1] for r in results), max(r[2] for r in results)


def verdict(ok):
    return "meets its goal" if ok else "MISSES its goal"


def pythons(chosen):
    """The Pythons the shipped program's walk is timed with: the one asked for, else the system's and the first on PATH."""
    if chosen:
        return [chosen]
    found = [p for p in ("/usr/bin/python3", shutil.which("python3")) if p and os.path.exists(p)]
    return list(dict.fromkeys(found))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--program", default=os.path.join(ROOT, "build", "debug", "main"))
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--python", help="the Python that runs the walk (default: /usr/bin/python3 and the first "
                        "python3 on PATH for the shipped program, this one for the rest)")
    parser.add_argument("--only", type=int, action="append", choices=(1, 2, 3, 4, 5, 6, 7, 8, 9),
                        help="run only this section (as numbered above), again for more; default: all")
    parser.add_argument("--walk", help="the walk.py to time (default: this checkout's)")
    args = parser.parse_args()
    sections = set(args.only or (1, 2, 3, 4, 5, 6, 7, 8, 9))
    global WALK  # pylint: disable=global-statement
    WALK = os.path.abspath(args.walk) if args.walk else WALK
    gdb = shutil.which("gdb")
    if gdb is None or not os.path.isfile(args.program):
        raise SystemExit("needs gdb and a built program: cmake --workflow --preset debug")
    python = args.python or sys.executable
    print("gdb %s; median of %d runs; load average %s" % (gdb, args.runs, " ".join("%.1f" % x for x in os.getloadavg())))

    bare = [gdb, "-nx", "-nh", "-q", "-batch", "-ex", "break main", "-ex", "run", "-ex", "info locals", args.program]
    for runner in pythons(args.python) if 1 in sections else ():
        walk = [runner, WALK, "--program", args.program]
        timed(walk)  # once first, so that its modules are compiled into the cache
        bare_s, walk_s = alternately([bare, walk], args.runs)
        ratio = walk_s / bare_s
        print("shipped program, walk run by %s: walk %.0f ms, bare gdb %.0f ms, ratio %.2f (goal: at most %.2f; %s)"
              % (runner, walk_s * 1000, bare_s * 1000, ratio, RATIO_GOAL, verdict(ratio <= RATIO_GOAL)))
    print("the rest run by %s (Python %s)" % (python, subprocess.run([python, "-c", "import sys; print(sys.version.split()[0])"],
                                                                   capture_output=True, text=True, check=True).stdout.strip()))

    with tempfile.TemporaryDirectory(prefix="walk-bench-") as tmp:
        debuggers = [d for d in ("gdb", "lldb") if shutil.which(d)]
        if 2 in sections:
            loops(python, tmp, args.runs)
        if 3 in sections:
            recursions(python, tmp, debuggers, args.runs)
        if 4 in sections:
            stepping_figures(python, tmp, debuggers)
        if 5 in sections:
            typing(python, tmp, debuggers)
        if 6 in sections:
            wide_tables(python, tmp, args.program)
        if 7 in sections:
            large_arrays(python, tmp, debuggers)
        if 8 in sections:
            lists(python, tmp, debuggers, args.runs)
        if 9 in sections:
            definedness(tmp)


WIDE_GOAL = 5  # five times the columns: five times the time, at most


def wide_tables(python, tmp, program):
    """Section 6: a learner's table of many columns, checked."""
    seconds = []
    for count in (20000, 100000):
        path = os.path.join(tmp, "wide-%d.md" % count)
        with open(path, "w", encoding="utf-8") as f:
            f.write("step | %s\n4 | %s\n" % (" | ".join("b+%d" % k for k in range(count)), " | ".join(["6"] * count)))
        # b+0 is right, every other wrong: status 1
        took, _, out = timed([python, WALK, "--program", program, "--check", path], ok=(1,), keep=True)
        if "score: 1 of %d filled cells right" % count not in out:
            raise SystemExit("the table of %d columns was not checked: %s" % (count, out[-500:]))
        seconds.append(took)
        print("a table of %d columns checked: %.1f s" % (count, seconds[-1]))
    ratio = seconds[1] / seconds[0]
    print("five times the columns: %.1f times the time (goal: at most %d; %s)" % (ratio, WIDE_GOAL, verdict(ratio <= WIDE_GOAL)))


LIST = """\
struct Node { int val; Node* next; };
int main()
{
    Node* head = nullptr;
    for (int i = 0; i < %d; i++)
        head = new Node{i, head};
    int sum = 0;
    for (Node* p = head; p != nullptr; p = p->next)
        sum += p->val;
    return sum %% 7;
}
"""
LIST_GOAL = 3  # three times the nodes: at most three times the time a step


def lists(python, tmp, debuggers, runs):
    """Section 8: linked lists whose every node's pointer is followed at every step."""
    for debugger in debuggers:
        per_step = []
        for nodes in (100, 300):
            program = built(tmp, "list%d" % nodes, LIST % nodes)
            steps = 4 * nodes + 4
            seconds, _ = best([python, WALK, "--program", program, "--debugger", debugger, "--json", "--timeout", str(DEADLINE)],
                              max(1, runs // 2))
            per_step.append(seconds * 1000 / steps)
            print("a list of %d nodes, %-4s: %5.1f s, %.1f ms a step" % (nodes, debugger, seconds, per_step[-1]))
        ratio = per_step[1] / per_step[0]
        print("three times the nodes, %-4s: %.1f times the time a step (goal: at most %d; %s)"
              % (debugger, ratio, LIST_GOAL, verdict(ratio <= LIST_GOAL)))


def loops(python, tmp, runs):
    """Section 2: loops of about 1,000 and 10,000 steps, their time and memory."""
    figures = []
    for passes in (500, 5000):  # two stops a pass: about 1,000 and 10,000 steps
        source = os.path.join(tmp, "loop%d.cpp" % passes)
        program = os.path.join(tmp, "loop%d" % passes)
        with open(source, "w", encoding="utf-8") as f:
            f.write(LOOP % passes)
        subprocess.run(["g++", "-g", "-O0", "-o", program, source], check=True, timeout=120)
        steps = 2 * passes + 3
        seconds, walk_kb, debugger_kb = peaks(python, ["--program", program, "--json", "--max-steps", str(steps + 10),
                                                       "--timeout", str(DEADLINE)], max(1, runs // 2))
        figures.append((steps, seconds, walk_kb, debugger_kb))
        print("loop of %5d steps: %6.0f ms, %.3f ms a step, peak memory: walk %d MB, debugger %d MB"
              % (steps, seconds * 1000, seconds * 1000 / steps, walk_kb // 1024, debugger_kb // 1024))
    (small, t_small, w_small, d_small), (large, t_large, w_large, d_large) = figures
    print("each step past the first %d: %.3f ms" % (small, (t_large - t_small) * 1000 / (large - small)))
    for who, grown in (("the walk", w_large - w_small), ("its debugger", d_large - d_small)):
        per_step = grown / (large - small)
        print("memory of %s, a step past the first %d: %.2f KB (goal: under %g KB; %s)"
              % (who, small, per_step, STEP_MEMORY_GOAL, verdict(per_step < STEP_MEMORY_GOAL)))
    sys.path.insert(0, ROOT)  # the walk's package
    from walk.debuggers.debugger import default_timeout  # pylint: disable=import-outside-toplevel
    limit = default_timeout(False)
    print("%d steps in %.1f s; the default deadline at the default --max-steps is %g s (goal: it is not what cuts "
          "them; %s)" % (large, t_large, limit, verdict(t_large < limit)))


def recursions(python, tmp, debuggers, runs):
    """Section 3: recursions without end, to their SIGSEGV, and one 300 calls deep with --into."""
    for elements in (64, 1):
        program = built(tmp, "endless%d" % elements, ENDLESS % elements)
        for debugger in debuggers:
            seconds, peak = best([python, WALK, "--program", program, "--debugger", debugger, "--json",
                                  "--timeout", str(DEADLINE)], max(1, runs // 2), ok=(4,))
            print("recursion without end, %2d int%s a call, %-4s: %5.1f s to its SIGSEGV, peak memory %d MB"
                  % (elements, "s" if elements > 1 else " ", debugger, seconds, peak // 1024))
    calls = 300
    program = built(tmp, "deep", DEEP % calls)
    for debugger in debuggers:
        steps = 5 * calls
        seconds, _ = best([python, WALK, "--program", program, "--debugger", debugger, "--into", "--json",
                           "--timeout", str(DEADLINE)], max(1, runs // 2))
        print("recursion %d calls deep, --into, %-4s: %6.0f ms, about %.2f ms a step"
              % (calls, debugger, seconds * 1000, seconds * 1000 / steps))


def stepping_figures(python, tmp, debuggers):
    """Section 4: the walk by stops against the debugger's own stepping, one run each."""
    steps = 10000
    source = os.path.join(tmp, "learner.cpp")
    with open(source, "w", encoding="utf-8") as f:
        f.write(LEARNERS_LOOP)
    env = {**os.environ, "XDG_CACHE_HOME": os.path.join(tmp, "cache")}
    walk = [python, WALK, source, "--json", "--max-steps", str(steps), "--timeout", str(DEADLINE)]
    timed(walk, ok=(5,), env=env)  # once first, so that the learner's file is built into the cache
    binary = glob.glob(os.path.join(tmp, "cache", "pointer-steps", "*", "*", "program"))[0]
    bare = {
        "gdb": ["gdb", "-nx", "-nh", "-q", "-batch", "-ex", "break main", "-ex", "run", "-x", script(tmp, "next", steps), binary],
        "lldb": ["lldb", "-b", "-x", "-o", "breakpoint set -n main", "-o", "run", "-s", script(tmp, "thread step-over", steps), binary],
    }
    continues = {
        "gdb": ["gdb", "-nx", "-nh", "-q", "-batch", "-x", continuing(tmp, "gdb", GDB_CONTINUES, steps), binary],
        "lldb": ["lldb", "-b", "-x", "-o", "command script import " + continuing(tmp, "lldb", LLDB_CONTINUES, steps), binary],
    }
    for debugger in debuggers:
        own, _, _ = timed(bare[debugger], env=env)
        floor, _, _ = timed(continues[debugger], env=lldb_env(env) if debugger == "lldb" else env)
        stops, _, _ = timed(walk + ["--debugger", debugger], ok=(5,), env=env)
        by_next, _, _ = timed(walk + ["--debugger", debugger], ok=(5,), env={**env, "WALK_STEPPING": "next"})
        ratio = stops / own
        print("a learner's loop, %d steps, %-4s: walk by stops %.1f s, by the debugger's own stepping %.1f s; "
              "%d of %s's own steps %.1f s; ratio %.2f (goal: at most %.2f; %s)"
              % (steps, debugger, stops, by_next, steps, debugger, own, ratio, STEPS_GOAL, verdict(ratio <= STEPS_GOAL)))
        print("    the debugger's own part: %s alone, continued %d times to a breakpoint at each line start of main, "
              "%.1f s (%.2f of its own steps); the walk's reading and recording add %.2f ms a step"
              % (debugger, steps, floor, floor / own, (stops - floor) * 1000 / steps))
    start = built(tmp, "one_pass", ONE_LINE % 1)
    program = built(tmp, "one_line", ONE_LINE % ONE_LINE_PASSES)
    alone, _, _ = timed([program])
    for debugger in debuggers:
        base, _, _ = timed([python, WALK, "--program", start, "--debugger", debugger, "--json"], env=env)
        seconds, _, out = timed([python, WALK, "--program", program, "--debugger", debugger, "--json", "--timeout", str(DEADLINE)],
                                env=env, keep=True)
        walked = json.loads(out)
        line = next(k + 1 for k, text in enumerate(walked["lines"]) if text.strip().startswith("for"))
        on_it = sum(1 for r in walked["steps"] if r["line"] == line)
        goal = 1.1 * base + 2 * alone  # "about": one run each, so a tenth of the start for the machine's noise
        print("a loop of %d passes on one line, %-4s: %d step%s on it, walk %.0f ms; the program alone %.0f ms, the walk of one "
              "pass %.0f ms (goal: one step, at most %.0f ms; %s)"
              % (ONE_LINE_PASSES, debugger, on_it, "" if on_it == 1 else "s", seconds * 1000, alone * 1000, base * 1000,
                 goal * 1000, verdict(on_it == 1 and seconds <= goal)))


def typing(python, tmp, debuggers):
    """Section 5: short lines typed at the program's terminal and read by a scanf loop, one run each."""
    program = built(tmp, "typed", TYPED)
    inputs = []
    for count in (5000, 20000, None):
        text = "".join("%d\n" % (k % 100000) for k in range(count or TYPED_MOST // 6))
        if count is None:
            text = text[:text.rindex("\n", 0, TYPED_MOST) + 1]
        path = os.path.join(tmp, "lines%s" % count)
        with open(path, "w", encoding="ascii") as f:
            f.write(text)
        inputs.append((path, text))
    for debugger in debuggers:
        walk = [python, WALK, "--program", program, "--debugger", debugger, "--json", "--timeout", str(DEADLINE)]
        bare, _, _ = timed(walk)
        for path, text in inputs:
            seconds, _, out = timed(walk + ["--input", path], keep=True)
            lines = text.count("\n")
            said = "".join((step["console"] or {}).get("output", "") for step in json.loads(out)["steps"])
            right = said == "%d\n" % sum(int(n) for n in text.split())
            print("%7d short lines (%4.0f KB) typed and read by a scanf loop, %-4s: %5.2f s, %6.0f lines a second "
                  "(the walk without input %.2f s)%s" % (lines, len(text) / 1024, debugger, seconds, lines / seconds, bare,
                                                         "" if right else "; WRONG SUM"))


def large_arrays(python, tmp, debuggers):
    """Section 7: a heap block of 4 and of 10 million ints, a global of 4 million: time and peak memory."""
    cases = (("new int[4000000]", LARGE_BLOCK, 4000000), ("new int[10000000]", LARGE_BLOCK, 10000000),
             ("a global int[4000000]", LARGE_GLOBAL, 4000000), ("new int[10000000] written", WRITTEN_BLOCK, 10000000))
    for k, (what, text, n) in enumerate(cases):
        program = built(tmp, "large%d" % k, text % {"n": n})
        for debugger in debuggers:
            seconds, walk_kb, debugger_kb = peaks(python, ["--program", program, "--debugger", debugger, "--json",
                                                           "--timeout", str(DEADLINE)], 1)
            print("%-26s %-4s: %6.2f s, peak memory: walk %4d MB, debugger %4d MB (the array itself %d MB)"
                  % (what, debugger, seconds, walk_kb // 1024, debugger_kb // 1024, 4 * n // 2 ** 20))


def definedness(tmp):
    """Section 8: memcheck's bits through vgdb against native stops, and the fill's cost at run time."""
    if not shutil.which("valgrind"):
        print("what is set, two ways: needs valgrind")
        return
    sys.path.insert(0, ROOT)  # the walk's package
    from walk.model import fill  # pylint: disable=import-outside-toplevel
    program = built(tmp, "learner_plain", LEARNERS_LOOP)
    stops = 2000

    def through_gdb(target, read, count):
        path = os.path.join(tmp, "bits.py")
        with open(path, "w", encoding="utf-8") as f:
            f.write(GDB_BITS.replace("TARGET", target).replace("READ", read).replace("COUNT", str(count)))
        return timed(["gdb", "-nx", "-nh", "-q", "-batch", "-x", path, program])[0]

    def under_memcheck(count):
        """(seconds memcheck took to come to wait for gdb, seconds of gdb's part)"""
        prefix, log = os.path.join(tmp, "vgdb"), os.path.join(tmp, "memcheck.log")
        start = time.perf_counter()
        with subprocess.Popen(["valgrind", "--tool=memcheck", "--vgdb=yes", "--vgdb-error=0", "--vgdb-prefix=" + prefix,
                               "--log-file=" + log, program], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                              start_new_session=True) as valgrind:
            try:
                while "target remote" not in (open(log, encoding="utf-8", errors="replace").read() if os.path.exists(log) else ""):
                    if valgrind.poll() is not None or time.perf_counter() > start + DEADLINE:
                        raise SystemExit("memcheck did not come to wait for gdb")
                    time.sleep(0.01)
                waited = time.perf_counter() - start
                target = REMOTE_TARGET.replace("PREFIX", prefix).replace("PID", str(valgrind.pid))
                return waited, through_gdb(target, BITS_READ, count)
            finally:
                os.killpg(valgrind.pid, 9)
                valgrind.wait()

    native_start = through_gdb(NATIVE_TARGET, NATIVE_READ, 0)
    native = through_gdb(NATIVE_TARGET, NATIVE_READ, stops)
    waited, memcheck_start = under_memcheck(0)
    _, memcheck = under_memcheck(stops)
    per_native = (native - native_start) * 1000 / stops
    per_memcheck = (memcheck - memcheck_start) * 1000 / stops
    print("what is set, by memcheck: %d stops at main's line starts reading the bits of its variables through vgdb, "
          "%.2f ms a stop; natively reading their bytes, %.2f ms a stop (%.1f times); the start to main %.2f s under "
          "memcheck (%.2f s before it waits for gdb), %.2f s natively"
          % (stops, per_memcheck, per_native, per_memcheck / per_native, memcheck_start + waited, waited, native_start))
    for what, text, env in (("the learner's loop of 1,000,000 passes", LEARNERS_LOOP, {}),
                            ("200,000 allocations", ALLOCATIONS, {"GLIBC_TUNABLES": fill.TUNABLES.split("=", 1)[1]})):
        plain = built(tmp, "plain", text)
        filled = built(tmp, "filled", text, [fill.FLAG])
        seconds = [min(timed(command, env={**os.environ, **extra})[0] for _ in range(5))
                   for command, extra in (([plain], {}), ([filled], env))]
        print("what is set, by the fill: %s, %.1f ms without it, %.1f ms with it (best of 5)"
              % (what, seconds[0] * 1000, seconds[1] * 1000))


def continuing(tmp, debugger, text, count):
    """The continues above as a Python file of the debugger's."""
    path = os.path.join(tmp, "continues_%s.py" % debugger)
    with open(path, "w", encoding="utf-8") as f:
        f.write(text.replace("COUNT", str(count)))
    return path


def lldb_env(env):
    """The environment in which lldb's own Python finds its module: as the walk starts lldb."""
    sys.path.insert(0, ROOT)  # the walk's package
    from walk.debuggers.lldb.launch import lldb_environment  # pylint: disable=import-outside-toplevel
    return {**env, **lldb_environment(shutil.which("lldb"))}


def script(tmp, command, count):
    """A debugger's command file: the command, count times."""
    path = os.path.join(tmp, command.replace(" ", "-") + ".cmds")
    with open(path, "w", encoding="utf-8") as f:
        f.write((command + "\n") * count)
    return path


def built(tmp, name, text, flags=()):
    source = os.path.join(tmp, name + ".cpp")
    program = os.path.join(tmp, name)
    with open(source, "w", encoding="utf-8") as f:
        f.write(text)
    subprocess.run(["g++", "-g", "-O0", *flags, "-o", program, source], check=True, timeout=120)
    return program


if __name__ == "__main__":
    main()
