#!/usr/bin/env python3
"""How fast the walk is: figures to read, not a test that passes or fails.

Runs, one after the other in this one run: the walk of the shipped program
beside a bare `gdb -batch` that breaks at main, runs and prints the locals
(and their ratio); then the walk of a generated loop of about 1,000 and
10,000 steps (milliseconds a step, and the largest process's memory).

    tests/benchmark.py [--program build/debug/main] [--runs 5] [--python /usr/bin/python3]
"""

import argparse
import os
import resource
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True
ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
WALK = os.path.join(ROOT, "walk", "walk.py")
sys.path.insert(0, os.path.join(ROOT, "walk"))
import compile as build  # noqa: E402

# Each pass of the loop is two steps: its header and its body.
LOOP = """int main()
{
    int sum = 0;
    for (int k = 0; k < %d; ++k) {
        sum += k;
    }
    return sum == 0 ? 1 : 0;
}
"""

# Runs a command and says the largest resident memory of it and all it waited for, in KiB.
MEASURED = ("import resource, subprocess, sys; done = subprocess.run(sys.argv[1:], stdout=subprocess.DEVNULL, "
            "stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL, timeout=600); "
            "print(done.returncode, resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)")


def timed(command, runs):
    """(median seconds, largest KiB, exit status) of runs of the command."""
    seconds, memory, status = [], 0, None
    for _ in range(runs):
        start = time.monotonic()
        done = subprocess.run([sys.executable, "-c", MEASURED, *command], capture_output=True, text=True, timeout=900, check=False)
        seconds.append(time.monotonic() - start)
        status, kib = (int(x) for x in done.stdout.split())
        memory = max(memory, kib)
    return statistics.median(seconds), memory, status


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--program", default=os.path.join(ROOT, "build", "debug", "main"))
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--python", default=sys.executable, help="the Python that runs the walk (default: this one)")
    args = parser.parse_args()
    gdb = shutil.which("gdb")
    if gdb is None or not os.path.isfile(args.program):
        print("benchmark: needs gdb on PATH and a built program (cmake --workflow --preset debug)", file=sys.stderr)
        return 1

    bare = [gdb, "-nx", "-nh", "-q", "-batch", "-ex", "break main", "-ex", "run", "-ex", "info locals", args.program]
    walk = [args.python, WALK, "--program", args.program]
    bare_s, bare_kib, _ = timed(bare, args.runs)
    walk_s, walk_kib, status = timed(walk, args.runs)
    print("shipped program, median of %d runs (walk under %s):" % (args.runs, args.python))
    print("  bare gdb -batch, break main, run, info locals  %7.0f ms  %7d KiB" % (bare_s * 1000, bare_kib))
    print("  the walk, 11 steps                             %7.0f ms  %7d KiB  (status %d)" % (walk_s * 1000, walk_kib, status))
    print("  ratio                                          %7.2f" % (walk_s / bare_s))

    with tempfile.TemporaryDirectory(prefix="walk-benchmark-") as folder:
        env_cache = {"XDG_CACHE_HOME": os.path.join(folder, "cache")}
        figures = []
        for steps in (1000, 10000):
            source = os.path.join(folder, "loop%d.cpp" % steps)
            with open(source, "w", encoding="utf-8") as f:
                f.write(LOOP % ((steps - 4) // 2))
            program = build.build(source, sanitize=False, environ=env_cache)
            seconds, kib, status = timed([args.python, WALK, "--program", program, "--max-steps", str(steps + 10)],
                                         max(1, args.runs // 2))
            figures.append((steps, seconds, kib))
            print("loop of about %5d steps: %7.0f ms in all, %5.2f ms a step, %7d KiB  (status %d)"
                  % (steps, seconds * 1000, seconds * 1000 / steps, kib, status))
        (n1, s1, k1), (n2, s2, k2) = figures
        print("each step beyond the first %d: %.2f ms; memory grew %d KiB for %d more steps"
              % (n1, (s2 - s1) * 1000 / (n2 - n1), k2 - k1, n2 - n1))
    return 0


if __name__ == "__main__":
    resource.setrlimit(resource.RLIMIT_CORE, (0, 0))
    sys.exit(main())
