"""Runs a command with its output in a file, not a pipe, then prints it.

wine starts its services from whichever process comes first, and they keep
that process's output open: through a pipe, CTest would wait for them.
"""

import subprocess
import sys
import tempfile

with tempfile.TemporaryFile() as out:
    code = subprocess.call(sys.argv[1:], stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.STDOUT)
    out.seek(0)
    sys.stdout.write(out.read().decode(errors="replace"))
sys.exit(code)
