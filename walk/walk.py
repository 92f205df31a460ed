#!/usr/bin/env python3
"""Shows what a debugger shows, step by step, as the built program runs main: the command line is walk/cli/main.py."""

import signal

# Every signal waits until the walk can turn it into its exit (walk/cli/main.py's run): one that
# came as the walk started would otherwise end it with a traceback. The mask goes back as it was
# before the walk starts anything, which inherits it.
HELD = signal.pthread_sigmask(signal.SIG_BLOCK, signal.valid_signals())

import os  # noqa: E402
import sys  # noqa: E402

sys.dont_write_bytecode = True  # never into the checkout: the walk's cache, or nowhere (walk/build/cache.py)
# This folder is the walk's package: Python finds it in the folder above, through a symlink too.
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.realpath(__file__))))

from walk.build import cache  # noqa: E402

# the command line's own module compiled once into the walk's cache, as every module it imports is
with cache.compiled_into(cache.bytecode_folder()[0]):
    from walk.cli.main import run  # noqa: E402

if __name__ == "__main__":
    sys.exit(run(HELD))
