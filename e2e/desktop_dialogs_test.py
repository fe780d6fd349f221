"""Pages of the site and bridge views that open dialogs by themselves, in the
real app under Xvfb against the local fake site: no window opens over the
app, and the bridge keeps answering."""
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from desktop import top_windows, wait_for  # noqa: E402
import desktop_session_test as session  # noqa: E402

REPORT = "const report = (what) => fetch('/report?' + encodeURIComponent(what));"

# Every dialog a script can open, once the test says so: the views are in
# place by then, so a window that opens is the page's.
BRIDGE_DIALOGS = f"""<!doctype html><html><body><script>
{REPORT}
(async () => {{
  while (!(await fetch('/go')).ok) await new Promise((r) => setTimeout(r, 50));
  print();
  alert('alert');
  const confirmed = confirm('confirm');
  const answer = prompt('prompt', 'default');
  report(`bridge dialogs: confirm=${{confirmed}} prompt=${{JSON.stringify(answer)}}`);
}})();
</script></body></html>"""

# Prints unasked once, then on the user's click.
SITE_PRINTS = f"""<!doctype html><html><body style="margin:0"><div style="height:100vh"></div><script>
{REPORT}
document.addEventListener('click', () => print());
(async () => {{
  while (!(await fetch('/go')).ok) await new Promise((r) => setTimeout(r, 50));
  print();
  report('site printed unasked');
}})();
</script></body></html>"""


class UnaskedDialogs(session.SiteAppTest, unittest.TestCase):
    PAGES = {"/api/status": BRIDGE_DIALOGS, "/sign-in": SITE_PRINTS}
    click_site_view = session.NoGesture.click_site_view

    def test_pages_print_only_after_a_press_and_the_bridge_shows_no_dialog(self):
        # In its failed state the login window leaves the site view to the test.
        self.app.value("document.getElementById('lw').dataset.s = 'fail'")
        self.assertTrue(self.call_ok("account_balance")["logged_in"])
        self.call_ok("site_show", {"page": "login", "x": 0, "y": 120, "w": 400, "h": 400,
                                   "theme": "dark", "reload": False, "look": None})
        wait_for("the site page", lambda: any(r["path"] == "/sign-in" for r in self.site.log()))
        windows = top_windows(self.app.display)
        self.site.state(pages=self.PAGES | {"/go": ""})
        wait_for("both pages' dialogs", lambda: "site printed unasked" in self.reports()
                 and any(r.startswith("bridge dialogs: ") for r in self.reports()))
        self.assertIn("bridge dialogs: confirm=false prompt=null", self.reports())
        self.assertEqual(top_windows(self.app.display) - windows, set())
        self.assertTrue(self.call_ok("account_balance")["logged_in"])
        # The user's press lets the site page print.
        self.click_site_view()
        wait_for("the print dialog", lambda: top_windows(self.app.display) - windows)


# Opens an alert once the test says so.
SITE_ALERTS = f"""<!doctype html><html><body><script>
{REPORT}
(async () => {{
  while (!(await fetch('/go')).ok) await new Promise((r) => setTimeout(r, 50));
  await report('alerting');
  alert('alert');
}})();
</script></body></html>"""

BASIC_401 = {"status": 401, "body": {"success": False}, "headers": {"WWW-Authenticate": 'Basic realm="site"'}}


class DialogsInTheWay(session.SiteAppTest, unittest.TestCase):
    PAGES = {"/sign-in": SITE_ALERTS}

    def test_logout_answers_the_hidden_site_pages_alert(self):
        self.app.value("document.getElementById('lw').dataset.s = 'fail'")
        self.call_ok("site_show", {"page": "login", "x": 0, "y": 120, "w": 400, "h": 400,
                                   "theme": "dark", "reload": False, "look": None})
        wait_for("the site page", lambda: any(r["path"] == "/go" for r in self.site.log()))
        self.call_ok("site_hide")
        self.site.state(pages=self.PAGES | {"/go": ""})
        wait_for("the alert", lambda: "alerting" in self.reports())
        self.assertIsNone(self.call_ok("logout"))
        self.assertEqual([line for line in self.app.app_log().splitlines() if "清空视图" in line], [])

    def test_a_site_answer_that_asks_for_a_password_reaches_the_bridge_page(self):
        self.site.state(overrides={"POST /api/user/auth/refresh": BASIC_401})
        self.assertEqual(self.call_ok("session_check"), {"logged_in": False, "status": 401})


if __name__ == "__main__":
    unittest.main(verbosity=2)
