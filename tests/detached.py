"""Runs a command with its output in a file, not a pipe, then prints it.

wine starts its services from whichever process comes first, and they keep
that process's output open: through a pipe, CTest would wait for them.
"""

import os
import subprocess
import sys
import tempfile

import support

SECONDS = 120

with tempfile.TemporaryFile() as out:
    try:
        done = support.run(sys.argv[1:], SECONDS, stdout=out, stderr=subprocess.STDOUT)
        code = done.returncode
    except AssertionError as err:
        out.write(("\n%s\n" % err).encode())
        code = 1
    out.seek(0)
    sys.stdout.write(out.read().decode(errors="replace"))
sys.exit(code)
