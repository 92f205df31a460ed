#!/usr/bin/env python3
"""Shows what a debugger shows, step by step, as the built program runs main: the command line is walk/cli/main.py."""

import os
import sys

sys.dont_write_bytecode = True  # never into the checkout: the walk's cache, or nowhere (walk/build/cache.py)
# This folder is the walk's package: Python finds it in the folder above, through a symlink too.
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.realpath(__file__))))

from walk.cli.main import run  # noqa: E402  (it catches the signals that end the walk before anything else)

if __name__ == "__main__":
    sys.exit(run())
