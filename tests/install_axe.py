"""Installs axe-core, the accessibility checker the page test runs inside the page, from the npm registry.

    install_axe.py NPM FOLDER VERSION

A folder that holds that version already is left as it is, so that a run
without the network still has it. npm has a deadline; a failure is one line.
"""

import json
import os
import subprocess
import sys

import support

NPM_SECONDS = 150  # within the page.axe test's own limit


def installed(folder):
    try:
        with open(os.path.join(folder, "node_modules", "axe-core", "package.json"), encoding="utf-8") as f:
            return json.load(f).get("version")
    except (OSError, ValueError):
        return None


def main(npm, folder, version):
    if installed(folder) == version and os.path.exists(os.path.join(folder, "node_modules", "axe-core", "axe.min.js")):
        print("axe-core %s is in %s" % (version, folder))
        return 0
    try:
        done = support.run([npm, "install", "--prefix", folder, "--no-audit", "--no-fund", "--no-save", "--no-package-lock",
                            "--fetch-timeout=60000", "--fetch-retries=1", "axe-core@" + version], NPM_SECONDS,
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    except AssertionError as err:
        print("page.axe: %s; is the npm registry reachable (npm config get registry)?" % err, file=sys.stderr)
        return 1
    if done.returncode != 0 or installed(folder) != version:
        said = [line for line in (done.stderr or "").splitlines()
                if line.startswith("npm error ") and line.split()[2:3] not in (["code"], ["syscall"], ["errno"])]
        print("page.axe: npm could not install axe-core %s (%s): check the network or npm's registry and proxy settings"
              % (version, said[0][len("npm error "):].strip() if said else "status %d" % done.returncode), file=sys.stderr)
        return 1
    print("axe-core %s installed in %s" % (version, folder))
    return 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))
