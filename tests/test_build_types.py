"""The program keeps its debug information and stays unoptimised whatever build type it is configured with."""

import os
import subprocess
import sys
import unittest

import support

# the source of the build the test is run for, which need not be the checkout this script lies in
ROOT = os.environ["SOURCE_DIR"]
# Release would optimise and drop debug information if the program's own
# target did not insist; no build type adds no flag at all.
BUILD_TYPES = {"release": "Release", "none": ""}


def built(folder, build_type):
    """The program configured with the build type, in a folder of this build's own, kept for the next run."""
    cmake = os.environ["CMAKE"]
    configure = [cmake, "-S", ROOT, "-B", folder, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=" + build_type,
                 "-DCMAKE_CXX_COMPILER=" + os.environ["CXX_COMPILER"]]
    for command in (configure, [cmake, "--build", folder, "--target", "main"]):
        done = support.run(command, 240, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        if done.returncode != 0:
            raise AssertionError("%s failed:\n%s" % (" ".join(command), done.stdout))
    return os.path.join(folder, "main")


class BuildTypes(unittest.TestCase):
    def test_every_step_as_in_the_debug_build(self):
        expected = support.expected_steps()
        for name, build_type in BUILD_TYPES.items():
            with self.subTest(build_type=name):
                program = built(os.path.join(os.environ["BUILD_TYPES_DIR"], name), build_type)
                walk = support.walk_json(program)
                self.assertEqual([support.shown(r) for r in walk["steps"]], expected)


if __name__ == "__main__":
    sys.exit(unittest.main(verbosity=2))
