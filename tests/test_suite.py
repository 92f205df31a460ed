"""The suite as CTest sees it: no test may wait for ever."""

import json
import os
import subprocess
import sys
import unittest

import support


class TimeLimits(unittest.TestCase):
    def test_every_test_has_a_time_limit(self):
        done = support.run([os.environ["CTEST"], "--show-only=json-v1"], 20, cwd=os.environ["BUILD_DIR"],
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.assertEqual(done.returncode, 0, done.stderr)
        tests = json.loads(done.stdout)["tests"]
        self.assertTrue(tests, "CTest lists no test")
        for test in tests:
            with self.subTest(test["name"]):
                limits = [p["value"] for p in test.get("properties", []) if p["name"] == "TIMEOUT"]
                self.assertTrue(limits and 0 < float(limits[0]) <= 600, "no time limit of its own: %s" % limits)


if __name__ == "__main__":
    sys.exit(unittest.main(verbosity=2))
