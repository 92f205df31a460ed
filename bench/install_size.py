#!/usr/bin/env python3
"""What installing the walk costs, in figures: the README's three commands (configure, build,
install) over a copy of the checkout, each timed; the install's size and files; `cpack -G DEB`'s
time and the .deb's size; and the installed walk's first walk of the lesson from an empty folder
(it compiles the lesson into a cache of its own) against its next. One run each; no goal here is a test.

Usage: bench/install_size.py [--generator Ninja]
"""

import argparse
import glob
import os
import shutil
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.realpath(__file__)))
DEADLINE = 600


def timed(command, **how):
    started = time.monotonic()
    subprocess.run(command, check=True, timeout=DEADLINE, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, **how)
    return time.monotonic() - started


def size(top):
    """(bytes of its files, count of its files and links) under top."""
    total = count = 0
    for where, _, names in os.walk(top):
        for name in names:
            total += os.lstat(os.path.join(where, name)).st_size
            count += 1
    return total, count


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--generator", default="Ninja", help="CMake's generator (default: %(default)s)")
    args = parser.parse_args()
    tmp = tempfile.mkdtemp(prefix="install-size-")
    try:
        checkout, build, prefix, home = (os.path.join(tmp, n) for n in ("checkout", "b", "prefix", "home"))
        shutil.copytree(ROOT, checkout, ignore=lambda where, names: [
            n for n in names if n in (".git", "__pycache__") or where == ROOT and n == "build"])
        os.mkdir(home)
        env = {**os.environ, "CMAKE_GENERATOR": args.generator}
        steps = [("configure", ["cmake", "-S", checkout, "-B", build, "-DCMAKE_INSTALL_PREFIX=" + prefix]),
                 ("build", ["cmake", "--build", build]),
                 ("install", ["cmake", "--install", build])]
        for name, command in steps:
            print("%-10s %6.2f s" % (name, timed(command, env=env)))
        print("%-10s %6.2f s" % ("cpack", timed(["cpack", "-G", "DEB"], cwd=build, env=env)))
        total, count = size(prefix)
        print("installed  %6.0f KiB in %d files" % (total / 1024, count))
        for deb in glob.glob(os.path.join(build, "*.deb")):
            print("%s  %6.0f KiB" % (os.path.basename(deb), os.path.getsize(deb) / 1024))
        shutil.rmtree(checkout)
        shutil.rmtree(build)
        empty = os.path.join(tmp, "empty")
        os.mkdir(empty)
        walk_env = {k: v for k, v in os.environ.items() if k != "XDG_CACHE_HOME"}
        walk_env["HOME"] = home
        for name in ("first walk", "next walk"):
            print("%-10s %6.2f s" % (name, timed([os.path.join(prefix, "bin", "walk")], cwd=empty, env=walk_env)))
    finally:
        shutil.rmtree(tmp, True)


if __name__ == "__main__":
    sys.exit(main())
