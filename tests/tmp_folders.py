"""Each test's temporary folder (its TMPDIR) in the build folder: made empty
before the tests, then checked and removed after them.

    tmp_folders.py make ROOT NAME...   a new empty ROOT/NAME for each test
    tmp_folders.py left ROOT           what the tests left there, one line each; ROOT removed

A killed run leaves its folders in the build folder, never in the user's
TMPDIR, and the next run's make removes them.
"""

import os
import shutil
import sys


def wine_server_folder(path):
    """Debian's wine keeps its server's lock in $TMPDIR/wine-XXXXXX/server-*/,
    and leaves it there after the server: wine's, not the test's."""
    name = os.path.basename(path)
    return (name.startswith("wine-") and os.path.isdir(path) and not os.path.islink(path)
            and all(entry.startswith("server-") for entry in os.listdir(path)))


def make(root, names):
    shutil.rmtree(root, ignore_errors=True)
    for name in names:
        os.makedirs(os.path.join(root, name))


def left(root):
    """'TEST left NAME' for each thing a test left in its folder."""
    found = []
    for test in sorted(os.listdir(root)) if os.path.isdir(root) else []:
        folder = os.path.join(root, test)
        for name in sorted(os.listdir(folder)):
            if not wine_server_folder(os.path.join(folder, name)):
                found.append("%s left %s in its temporary folder" % (test, name))
    shutil.rmtree(root, ignore_errors=True)
    return found


def main(argv):
    if len(argv) >= 2 and argv[0] == "make":
        make(argv[1], argv[2:])
        return 0
    if len(argv) == 2 and argv[0] == "left":
        found = left(argv[1])
        for line in found:
            print(line)
        return 1 if found else 0
    print("usage: tmp_folders.py make ROOT NAME... | left ROOT", file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
