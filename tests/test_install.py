"""The walk installed as its users install it: the README's three commands (cmake -S, --build,
--install) over a copy of the checkout, into a prefix and into a user's ~/.local, and the .deb that
`cpack -G DEB` makes of the same build, installed by dpkg into a scratch root. Each is walked from
an empty folder once the copy and its build are gone, and must leave its install as it found it."""

import glob
import gzip
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

import markdown
import support

ROOT = os.path.dirname(support.HERE)
STEPS = 240  # a command's own deadline: a configure or a walk on a busy machine, with room to spare


def run(command, cwd=None, env=None):
    """What the command printed; its failure, and all it said, fails the test."""
    done = support.run(command, STEPS, cwd=cwd, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    if done.returncode != 0:
        raise AssertionError("%s failed (%d):\n%s%s" % (" ".join(command), done.returncode, done.stdout, done.stderr))
    return done.stdout


def tree(top):
    """{path under top: (mode, link target, mtime)} of everything in it: what a walk must not change."""
    found = {}
    for where, folders, files in os.walk(top):
        for name in folders + files:
            path = os.path.join(where, name)
            st = os.lstat(path)
            found[os.path.relpath(path, top)] = (st.st_mode, os.readlink(path) if os.path.islink(path) else None,
                                                 st.st_mtime_ns)
    return found


def plain(roff):
    """A line of the manual page as it reads, without the escapes walk/cli/manual.py writes."""
    return re.sub(r"\\([-&e ])", lambda m: {"-": "-", "&": "", "e": "\\", " ": " "}[m.group(1)], roff)


def help_entries(text):
    """{an option as --help shows it: its help} from --help at a width that wraps nothing."""
    entries, key = {}, None
    for line in text.splitlines():
        entry = re.match(r"  (\S.*?)(?:  +(\S.*))?$", line)
        if entry:
            key = entry.group(1)
            entries[key] = entry.group(2) or ""
        elif key and line.startswith("   "):
            entries[key] = (entries[key] + " " + line.strip()).strip()
        else:
            key = None
    return entries


def manual_entries(page):
    """The manual page's SYNOPSIS, and {option: its text} of its OPTIONS."""
    lines = page.splitlines()
    sections, entries = {}, {}
    section = None
    for k, line in enumerate(lines):
        if line.startswith(".SH "):
            section = line[4:]
            sections[section] = []
        elif section is not None:
            sections[section].append(line)
        if section == "OPTIONS" and line == ".TP":
            entries[plain(lines[k + 1][len(".B "):])] = plain(lines[k + 2])
    synopsis = " ".join(plain(line) for line in sections["SYNOPSIS"] if not line.startswith("."))
    return synopsis, entries


class Installed(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="install-")
        try:
            cls.install()
        except BaseException:
            shutil.rmtree(cls.tmp, True)
            raise

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp, True)

    @classmethod
    def install(cls):
        checkout = os.path.join(cls.tmp, "checkout")
        shutil.copytree(ROOT, checkout, symlinks=True, ignore=lambda where, names: [
            n for n in names if n in (".git", "__pycache__") or where == ROOT and n == "build"])
        build = os.path.join(cls.tmp, "b")
        cls.home = os.path.join(cls.tmp, "home")
        os.mkdir(cls.home)
        prefix = os.path.join(cls.tmp, "prefix")
        local = os.path.join(cls.home, ".local")
        dpkg_root = os.path.join(cls.tmp, "root")
        # the generator is the user's choice (CMAKE_GENERATOR): Ninja, which every build here has
        env = {**os.environ, "CMAKE_GENERATOR": "Ninja"}
        cmake = os.environ["CMAKE"]
        run([cmake, "-S", checkout, "-B", build, "-DCMAKE_INSTALL_PREFIX=" + prefix,
             "-DCMAKE_CXX_COMPILER=" + os.environ["CXX_COMPILER"]], env=env)
        run([cmake, "--build", build], env=env)
        run([cmake, "--install", build], env=env)
        run([cmake, "--install", build, "--prefix", local], env=env)
        run([os.environ["CPACK"], "-G", "DEB"], cwd=build, env=env)
        debs = glob.glob(os.path.join(build, "*.deb"))
        if len(debs) != 1:
            raise AssertionError("cpack -G DEB made %s" % (debs or "no .deb"))
        cls.deb = os.path.join(cls.tmp, os.path.basename(debs[0]))
        os.rename(debs[0], cls.deb)
        # dpkg's own install, into a root of the test's: its database there is empty, so it is
        # told to install the package without the ones it depends on (the machine's own serve)
        for folder in ("updates", "info"):
            os.makedirs(os.path.join(dpkg_root, "var", "lib", "dpkg", folder))
        with open(os.path.join(dpkg_root, "var", "lib", "dpkg", "status"), "w", encoding="utf-8"):
            pass
        cls.dpkg = [os.environ["DPKG"], "--root=" + dpkg_root, "--force-not-root"]
        run(cls.dpkg + ["--force-depends", "--install", cls.deb])
        shutil.rmtree(checkout)
        shutil.rmtree(build)
        # where each install put the walk, and how a user starts it
        cls.installs = {"prefix": (prefix, [os.path.join(prefix, "bin", "walk")]),
                        "~/.local": (local, ["walk"]),
                        ".deb": (os.path.join(dpkg_root, "usr"), [os.path.join(dpkg_root, "usr", "bin", "walk")])}
        cls.dpkg_root = dpkg_root

    def setUp(self):
        self.here = tempfile.mkdtemp(prefix="empty-", dir=self.tmp)

    def walked(self, name, *args, status=0, **environ):
        """What the walk installed by `name` printed, run from an empty folder with the user's ~/.local/bin
        first on PATH; the install must be left as it was."""
        top, command = self.installs[name]
        env = {k: v for k, v in os.environ.items() if k != "XDG_CACHE_HOME"}
        env.update(HOME=self.home, PATH=os.path.join(self.home, ".local", "bin") + os.pathsep + os.environ["PATH"], **environ)
        before = tree(top)
        done = support.run(command + list(args), support.WALK_SECONDS, cwd=self.here, env=env,
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.assertEqual(done.returncode, status, done.stderr)
        self.assertEqual(tree(top), before, "the walk changed its install")
        return done.stdout

    def test_walks_the_lesson_from_an_empty_folder(self):
        expected = support.expected_steps()
        for name, (top, _) in self.installs.items():
            with self.subTest(install=name):
                walk = json.loads(self.walked(name, "--json"))
                self.assertEqual([support.shown(r) for r in walk["steps"]], expected)
                self.assertEqual(walk["source"], os.path.join(top, "share", "pointer-steps", "main.cpp"))
                self.assertEqual(walk["end"]["kind"], "exit")
                # and checked against the project's own proof, as a learner checks her table
                self.assertRegex(self.walked(name, "--check", support.EXPECTED), r"score: (\d+) of \1 filled cells right")

    def test_walks_a_learners_file_as_a_table_a_page_and_under_lldb(self):
        with open(os.path.join(support.HERE, "programs", "expected.json"), encoding="utf-8") as f:
            case = json.load(f)["added_variable"]
        shutil.copy(os.path.join(support.HERE, "programs", "added_variable.cpp"), os.path.join(self.here, "exercise.cpp"))
        debuggers = ["gdb"] + (["lldb"] if os.environ.get("LLDB") else [])
        for name in self.installs:
            for debugger in debuggers:
                with self.subTest(install=name, debugger=debugger):
                    walk = json.loads(self.walked(name, "--debugger", debugger, "--json", "exercise.cpp"))
                    self.assertEqual([s["line"] for s in walk["steps"]], case["lines"])
                    self.assertEqual(walk["end"], case["end"])
            with self.subTest(install=name, shown="table"):
                table = self.walked(name, "exercise.cpp")
                for shows in case["shows"]:
                    self.assertIn(shows, table)
            with self.subTest(install=name, shown="page"):
                self.walked(name, "--page", "walk.html", "exercise.cpp")
                with open(os.path.join(self.here, "walk.html"), encoding="utf-8") as f:
                    page = f.read()
                # the page carries its script and style, read from beside the installed modules
                script = os.path.join(ROOT, "walk", "views", "script")
                for asset in ["page.css"] + [os.path.join("script", n) for n in sorted(os.listdir(script))]:
                    with open(os.path.join(ROOT, "walk", "views", asset), encoding="utf-8") as f:
                        self.assertIn(f.read().strip()[:200], page, asset)

    def test_one_version_everywhere(self):
        version = os.environ["PROJECT_VERSION"]
        said = run([sys.executable, support.WALK, "--version"])
        self.assertEqual(said, "walk %s\n" % version)
        for name in self.installs:
            with self.subTest(install=name):
                self.assertEqual(self.walked(name, "--version"), said)
        self.assertEqual(run([os.environ["DPKG"], "--field", self.deb, "Version"]).strip(), version)

    def test_the_manual_page_says_what_help_says(self):
        for name, (top, _) in self.installs.items():
            with self.subTest(install=name):
                with gzip.open(os.path.join(top, "share", "man", "man1", "walk.1.gz"), "rt", encoding="utf-8") as f:
                    page = f.read()
                self.assertTrue(page.startswith('.TH WALK 1 "" "pointer-steps %s"' % os.environ["PROJECT_VERSION"]), page[:80])
                helped = self.walked(name, "--help", COLUMNS="100000")  # argparse's width: --help then wraps nothing
                synopsis, entries = manual_entries(page)
                self.assertEqual("usage: " + synopsis, helped.splitlines()[0])
                self.assertEqual(entries, help_entries(helped))

    def test_the_installs_hold_the_walk_whole_and_read_only(self):
        source = {os.path.relpath(os.path.join(where, n), os.path.join(ROOT, "walk"))
                  for where, folders, names in os.walk(os.path.join(ROOT, "walk"))
                  for n in names if "__pycache__" not in where}
        for name, (top, _) in self.installs.items():
            with self.subTest(install=name):
                home = os.path.join(top, "share", "pointer-steps")
                installed = {os.path.relpath(os.path.join(where, n), os.path.join(home, "walk"))
                             for where, _, names in os.walk(os.path.join(home, "walk")) for n in names}
                self.assertEqual(installed, source | {"installed.txt"})
                self.assertEqual(os.readlink(os.path.join(top, "bin", "walk")), "../share/pointer-steps/walk/walk.py")
                for path, (mode, link, _) in tree(top).items():
                    self.assertFalse(link is None and mode & 0o022, "others can change %s" % path)  # a link's own mode means nothing

    def test_the_installed_readme_finds_its_guides(self):
        for name, (top, _) in self.installs.items():
            docs = os.path.join(top, "share", "doc", "pointer-steps")
            pages = ["README.md"] + sorted(os.path.join("docs", n) for n in os.listdir(os.path.join(ROOT, "docs")) if n.endswith(".md"))
            for page in pages:
                with open(os.path.join(docs, page), encoding="utf-8") as f:
                    text = f.read()
                for number, target in markdown.links(text):
                    path = target.partition("#")[0]
                    if path and not re.match(r"[a-z]+:", path):
                        with self.subTest(install=name, page=page, line=number):
                            self.assertTrue(os.path.exists(os.path.join(docs, os.path.dirname(page), path)), "no %s" % path)

    def test_the_deb_holds_the_install_and_goes_whole(self):
        self.assertEqual(set(tree(self.installs[".deb"][0])), set(tree(self.installs["prefix"][0])))
        self.walked(".deb")  # what a walk may leave behind, dpkg would leave too
        run(self.dpkg + ["--remove", "pointer-steps"])
        try:
            self.assertEqual(os.listdir(self.dpkg_root), ["var"])
        finally:
            run(self.dpkg + ["--force-depends", "--install", self.deb])

    def test_the_deb_names_what_it_needs(self):
        fields = dict(line.split(": ", 1) for line in
                      run([os.environ["DPKG"], "--field", self.deb, "Package", "Architecture", "Depends", "Recommends"]).splitlines())
        self.assertEqual(fields, {"Package": "pointer-steps", "Architecture": "all", "Depends": "gdb, g++, python3",
                                  "Recommends": "lldb, valgrind"})
        # each a package the builds install, so a name that apt does not know fails the package list's test
        with open(os.path.join(support.HERE, "packages"), encoding="utf-8") as f:
            listed = {line.split()[1] for line in f if line.strip() and not line.startswith("#")}
        for package in re.split(r",\s*", fields["Depends"] + ", " + fields["Recommends"]):
            self.assertIn(package, listed)


if __name__ == "__main__":
    sys.exit(unittest.main(verbosity=2))
