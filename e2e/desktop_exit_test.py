"""Quitting the real app under Xvfb: a signal goes through the normal exit,
which points Codex away from the relay that is about to go, and pending
bridge calls hold up neither other commands nor the exit."""
import os
import re
import signal
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from desktop import WAIT, CodexDesktop, wait_for  # noqa: E402

APP = os.environ.get("ZEVO_APP")
OLD_RELAY = "http://127.0.0.1:20001/0123456789abcdef0123456789abcdef/v1"
CONFIG = 'model = "gpt-5"\nmodel_provider = "zevo"\n\n[model_providers.zevo]\nname = "Zevo"\nbase_url = "{}"\n'
# The site origin is a closed port, so each session check waits this long for
# the bridge page.
BRIDGE_READY_WAIT = 25


class Exit(unittest.TestCase):
    def setUp(self):
        self.desktop = CodexDesktop(APP, CONFIG.format(OLD_RELAY))
        self.addCleanup(self.desktop.close)
        self.app = self.desktop.app

    def base_url(self):
        return re.search(r'base_url = "([^"]*)"', self.desktop.read_config()).group(1)

    def test_sigterm_with_bridge_calls_pending_parks_codex_and_exits_at_once(self):
        self.app.window_id()
        # The start points Codex at this run's relay.
        local = wait_for("the relay address", lambda: (u := self.base_url()) != OLD_RELAY and u)
        self.assertTrue(local.startswith("http://127.0.0.1:"), local)

        # Five session checks wait for the bridge page; a command that needs the
        # main thread still answers, before any of them. Whatever waited for
        # them would end only once they give up, BRIDGE_READY_WAIT after this.
        checks_started = time.monotonic()
        self.app.eval("main", "for (let i = 0; i < 5; i++) window.__zevoHost.invoke('session_check', {}).finally("
                              "() => window.__zevoHost.invoke('dev_log', {text: 'check answered'}));")
        self.assertEqual(self.app.call("window_mode", {"mode": "login", "animate": False}), ("ok", None))
        self.assertLess(time.monotonic() - checks_started, BRIDGE_READY_WAIT)
        self.assertNotIn("check answered", self.app.read("ui.log") or "")

        self.app.proc.send_signal(signal.SIGTERM)
        self.assertEqual(self.app.proc.wait(WAIT), 0)
        self.assertLess(time.monotonic() - checks_started, BRIDGE_READY_WAIT)
        server = self.base_url()
        self.assertTrue(server.startswith("https://"), server)
        self.assertTrue(os.path.exists(os.path.join(self.app.data, "relay-parked")))


if __name__ == "__main__":
    unittest.main(verbosity=2)
