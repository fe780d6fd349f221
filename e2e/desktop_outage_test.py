"""The real app under Xvfb when the local fake site is down for longer than a
bridge call waits (25 s) at start and then comes back with the session: calls
made all through get no signed-out answer and signed-in ones once the bridge is
back, and "重试" with a sign-in through the page brings the workbench. Each
test starts its own app with the site's port refusing connections."""
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from desktop import WAIT, Desktop, Xvfb, wait_for  # noqa: E402
from desktop_pages_test import SIGN_IN, closed_port  # noqa: E402
from desktop_session_test import FakeSite  # noqa: E402

APP = os.environ.get("ZEVO_APP")

# session_check every 100 ms, each answer logged as "<tag>-<i> <line>".
CALLS = """(async () => {{ const h = window.__zevoHost;
  await h.invoke('dev_log', {{ text: '{tag}-start ok 0' }});
  for (let i = 0; i < {count}; i++) {{
    h.invoke('session_check', {{}}).then((v) => 'ok ' + JSON.stringify(v), (e) => 'err ' + String(e))
      .then((line) => h.invoke('dev_log', {{ text: '{tag}-' + i + ' ' + line }}));
    await new Promise((r) => setTimeout(r, 100));
  }}
}})();"""


class SiteDownAtStart(unittest.TestCase):
    def setUp(self):
        # Clean-ups run even when setUp fails part way; tearDown would not.
        self.held = closed_port()
        self.addCleanup(self.held.close)
        self.site = None
        self.addCleanup(lambda: self.site and self.site.close())
        self.xvfb = Xvfb()
        self.addCleanup(self.xvfb.close)
        self.app = Desktop(APP, self.xvfb, {"ZEVO_DEV_SITE_ORIGIN": f"http://127.0.0.1:{self.held.getsockname()[1]}"})
        self.addCleanup(self.app.close)
        self.app.window_id()

    def login_state(self):
        return self.app.value("document.getElementById('lw').dataset.s")

    def site_back(self):
        """Once the login window has given up after its 30 s, past the 25 s a call waits for the bridge."""
        wait_for("the login window's failure", lambda: self.login_state() == "fail", 30 + WAIT)
        # Signed in from its first answer on: a page loaded before would be a signed-out user's.
        self.site = FakeSite(listen_on=self.held, grantSession=True, pages={"/sign-in": SIGN_IN, "/sign-up": SIGN_IN})

    def calls(self, tag, count):
        """Starts session_check every 100 ms, count times, as pages do while the site is down: each call
        that gives up asks for the bridge page again."""
        self.app.eval("main", CALLS.format(tag=tag, count=count))
        wait_for("the calls under way", lambda: self.app.answer(f"{tag}-start"))

    def test_calls_through_the_outage_never_hear_signed_out(self):
        tag, count = "outage", 600  # a minute of calls: half with the site down, half after
        self.calls(tag, count)
        self.site_back()
        answers = [wait_for(f"answer {i}", lambda i=i: self.app.answer(f"{tag}-{i}"), 2 * WAIT)
                   for i in range(count)]
        signed_out = [(i, a) for i, a in enumerate(answers) if a[0] == "ok" and not a[1]["logged_in"]]
        self.assertEqual(signed_out, [])
        signed_in = [i for i, a in enumerate(answers) if a[0] == "ok" and a[1]["logged_in"]]
        self.assertTrue(signed_in, answers[-5:])
        # Once one call has its answer from the page, so do all that come after it.
        first = signed_in[0]
        self.assertEqual([(i, a) for i, a in enumerate(answers) if i > first and i not in signed_in], [])

    def test_retry_while_down_then_sign_in_after(self):
        self.calls("busy", 900)
        wait_for("the login window's failure", lambda: self.login_state() == "fail", 30 + WAIT)
        self.app.value("document.getElementById('login-retry').click()")
        wait_for("the second failure", lambda: self.login_state() == "fail", 30 + WAIT)
        self.site = FakeSite(listen_on=self.held, pages={"/sign-in": SIGN_IN, "/sign-up": SIGN_IN})
        self.app.value("document.getElementById('login-retry').click()")
        wait_for("the sign-in page", lambda: self.login_state() == "shown")
        self.site.state(grantSession=True)
        self.app.eval("site", "document.getElementById('go').click();")
        wait_for("the workbench", lambda: self.app.value("document.body.dataset.win") == "main")


if __name__ == "__main__":
    unittest.main(verbosity=2)
