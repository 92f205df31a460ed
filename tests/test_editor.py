"""The editor's files: valid, and naming only presets that exist and the program the debug preset builds."""

import json
import os
import re
import shutil
import subprocess
import sys
import time
import unittest

import support

from walk.debuggers.lldb.launch import lldb_environment

# the source of the build the test is run for, which need not be the checkout this script lies in
ROOT = os.environ["SOURCE_DIR"]


def load(*path):
    # strict JSON, though the editor would take comments: any JSON tool can read them
    with open(os.path.join(ROOT, *path), encoding="utf-8") as f:
        return json.load(f)


PRESETS = load("CMakePresets.json")
TASKS = {task["label"]: task for task in load(".vscode", "tasks.json")["tasks"]}
LAUNCH = load(".vscode", "launch.json")["configurations"]


def preset(kind, name):
    found = [p for p in PRESETS.get(kind, []) if p["name"] == name and not p.get("hidden")]
    return found[0] if found else None


def binary_dir(configure):
    """The configure preset's build folder, following what it inherits."""
    here = preset("configurePresets", configure)
    while here is not None and "binaryDir" not in here:
        parent = here.get("inherits")
        here = next((p for p in PRESETS["configurePresets"] if p["name"] == parent), None)
    if here is None:
        return None
    return here["binaryDir"].replace("${sourceDir}", ROOT).replace("${presetName}", configure)


def in_workspace(path):
    return os.path.normpath(path.replace("${workspaceFolder}", ROOT))


def named_preset(args):
    """(kind, name) of the preset a cmake command line uses."""
    name = args[args.index("--preset") + 1]
    if "--build" in args:
        return "buildPresets", name
    if "--workflow" in args:
        return "workflowPresets", name
    return "configurePresets", name


def built_by(label):
    """The build preset that the task, or a task it waits for, builds with."""
    task = TASKS[label]
    args = task.get("args", [])
    if "--preset" in args and named_preset(args)[0] == "buildPresets":
        return named_preset(args)[1]
    for before in task.get("dependsOn", []):
        found = built_by(before)
        if found:
            return found
    return None


class Tasks(unittest.TestCase):
    def test_every_task_runs_an_installed_tool_on_an_existing_preset(self):
        for label, task in TASKS.items():
            with self.subTest(label):
                self.assertIsNotNone(shutil.which(task["command"]), task["command"])
                kind, name = named_preset(task["args"])
                self.assertIsNotNone(preset(kind, name), "%s names no %s %r" % (label, kind, name))
                for before in task.get("dependsOn", []):
                    self.assertIn(before, TASKS)

    def test_one_default_build_task(self):
        defaults = [label for label, task in TASKS.items() if task.get("group", {}).get("isDefault")]
        self.assertEqual(len(defaults), 1, defaults)


class Launch(unittest.TestCase):
    def test_each_debugs_the_program_its_task_builds(self):
        self.assertEqual(sorted(c["type"] for c in LAUNCH), ["cppdbg", "lldb"])
        for config in LAUNCH:
            with self.subTest(config["name"]):
                self.assertEqual(config["request"], "launch")
                self.assertIn(config["preLaunchTask"], TASKS)
                build = preset("buildPresets", built_by(config["preLaunchTask"]))
                self.assertIsNotNone(build, "the task builds with no build preset")
                folder = binary_dir(build["configurePreset"])
                program = in_workspace(config["program"])
                self.assertEqual(os.path.dirname(program), folder, "not the preset's build folder")
                # this test runs in that very build: its program is the one named
                self.assertEqual(os.path.realpath(program), os.path.realpath(support.program()))
                self.assertTrue(os.access(program, os.X_OK), program)

    def test_gdb_stops_at_the_entry_of_main(self):
        (config,) = [c for c in LAUNCH if c["type"] == "cppdbg"]
        self.assertEqual(config["MIMode"], "gdb")
        self.assertIs(config["stopAtEntry"], True)  # for gdb: a breakpoint at main
        self.assertIsNotNone(shutil.which(config.get("miDebuggerPath", "gdb")))

    def test_lldb_stops_on_the_first_line_of_main(self):
        (config,) = [c for c in LAUNCH if c["type"] == "lldb"]
        lldb = shutil.which("lldb")
        if lldb is None:
            self.skipTest("lldb is missing: apt-get install lldb python3-lldb-14")
        before = [arg for command in config.get("preRunCommands", []) for arg in ("-o", command)]
        done = support.run(
            [lldb, "--no-lldbinit", "--batch", *before, "-o", "process launch", "-o", "frame info", in_workspace(config["program"])],
            60, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=lldb_environment(lldb, time.monotonic() + 30))
        stop = re.search(r"frame #0: .*`main\b.* at main\.cpp:(\d+)", done.stdout)
        self.assertIsNotNone(stop, done.stdout + done.stderr)
        first = support.walk_json()["steps"][0]["line"]
        self.assertEqual(int(stop.group(1)), first, "not main's first line")


if __name__ == "__main__":
    sys.exit(unittest.main(verbosity=2))
