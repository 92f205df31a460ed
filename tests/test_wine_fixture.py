"""wine.start and wine.stop over a prefix of their own, with a wineserver an
earlier run left there: running, or stopped. The start must end it and bring
up its own in bounded time; the stop must leave no wine process of the prefix.
"""

import os
import signal
import subprocess
import sys
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURE = os.path.join(HERE, "wine_fixture.py")
sys.dont_write_bytecode = True
sys.path.insert(0, HERE)
import wine_fixture  # noqa: E402
from walk.system import procfs  # noqa: E402  (on the path wine_fixture set)

# A prefix of this test's own beside the build's, kept between runs: a new one
# takes ten seconds to set up.
PREFIX = os.path.join(os.path.dirname(os.environ["WINEPREFIX"]), "wine-fixture-prefix")
LIMIT = 120  # the start's own deadlines, and more


class Fixture(unittest.TestCase):
    env = dict(os.environ, WINEPREFIX=PREFIX, WINEDEBUG="-all")

    def fixture(self, step):
        proc = subprocess.Popen([sys.executable, FIXTURE, step, os.environ["PROGRAM_RUNNER"], os.environ["WINESERVER"]],
                                env=self.env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                stderr=subprocess.STDOUT, text=True, start_new_session=True)
        try:
            out, _ = proc.communicate(timeout=LIMIT)
        except subprocess.TimeoutExpired:
            os.killpg(proc.pid, signal.SIGKILL)
            proc.communicate()
            self.fail("wine %s did not finish in %d s" % (step, LIMIT))
        self.assertEqual(proc.returncode, 0, out)

    def leave_a_server(self, stopped):
        subprocess.run([os.environ["WINESERVER"], "-p"], env=self.env, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=30, check=True)
        servers = self.servers()
        self.assertTrue(servers)
        if stopped:
            for pid in servers:
                os.kill(pid, signal.SIGSTOP)
        return servers

    def servers(self):
        mine = wine_fixture.wine_processes(PREFIX)
        return [pid for pid, argv in procfs.processes() if pid in mine and "wineserver" in argv[0]]

    def tearDown(self):
        for pid in wine_fixture.wine_processes(PREFIX):
            os.kill(pid, signal.SIGKILL)

    def test_a_leftover_server_is_replaced(self):
        os.makedirs(PREFIX, exist_ok=True)
        for leftover in ("running", "stopped"):
            with self.subTest(leftover=leftover):
                old = self.leave_a_server(stopped=leftover == "stopped")
                self.fixture("start")
                now = self.servers()
                self.assertTrue(now, "no wineserver after wine.start")
                self.assertFalse(set(old) & set(now), "the leftover server is still there")
                self.fixture("stop")
                deadline = time.monotonic() + 10
                while wine_fixture.wine_processes(PREFIX) and time.monotonic() < deadline:
                    time.sleep(0.1)
                self.assertEqual(wine_fixture.wine_processes(PREFIX), [])


if __name__ == "__main__":
    unittest.main()
