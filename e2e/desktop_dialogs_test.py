"""Pages of the site and bridge views that open dialogs by themselves, in the
real app under Xvfb against the local fake site: no window opens over the
app, and the bridge keeps answering."""
import os
import sys
import time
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


# Opens as many alerts in a row as /go says, once it says so.
SITE_ALERTS = f"""<!doctype html><html><body><script>
{REPORT}
(async () => {{
  let go;
  while (!(go = await fetch('/go')).ok) await new Promise((r) => setTimeout(r, 50));
  const alerts = Number(await go.text());
  await report('alerting');
  for (let i = 1; i <= alerts; i++) alert(i);
}})();
</script></body></html>"""

# Asks before it is left, which WebKit does once the user has clicked and typed in it.
SITE_ASKS_TO_STAY = f"""<!doctype html><html><body style="margin:0"><input id="mail" autofocus
style="width:100%;height:100vh"><script>
{REPORT}
addEventListener('beforeunload', (e) => {{ e.preventDefault(); e.returnValue = 'stay'; }});
const field = document.getElementById('mail');
field.addEventListener('input', () => {{ if (field.value === 'abc') report('typed'); }});
addEventListener('load', () => {{ field.focus(); report('ready'); }});
</script></body></html>"""

BASIC_401 = {"status": 401, "body": {"success": False}, "headers": {"WWW-Authenticate": 'Basic realm="site"'}}


class DialogsInTheWay(session.SiteAppTest, unittest.TestCase):
    PAGES = {"/sign-in": SITE_ALERTS, "/sign-up": SITE_ASKS_TO_STAY}
    click_site_view = session.NoGesture.click_site_view

    def show_site_page(self, page, ready):
        # Signed in, the app hides the site view on its way into the workbench;
        # a view shown while the window still grows stays unmapped.
        wait_for("the workbench", lambda: self.app.value("document.body.dataset.page") == "home"
                 and (g := self.app.geometry())["width"] == 1100 and g["height"] == 720)
        self.call_ok("site_show", {"page": page, "x": 0, "y": 120, "w": 400, "h": 400,
                                   "theme": "dark", "reload": False, "look": None})
        wait_for("the site page", ready)

    def assert_logout_empties_the_view_in_time(self):
        start = time.monotonic()
        self.assertIsNone(self.call_ok("logout"))
        took = time.monotonic() - start
        self.assertEqual([line for line in self.app.app_log().splitlines() if "清空视图" in line], [],
                         f"logout took {took:.1f} s")

    def logout_behind_alerts(self, alerts):
        self.show_site_page("login", lambda: any(r["path"] == "/go" for r in self.site.log()))
        self.call_ok("site_hide")
        self.site.state(pages=self.PAGES | {"/go": str(alerts)})
        wait_for("the alert", lambda: "alerting" in self.reports())
        self.assert_logout_empties_the_view_in_time()

    def test_logout_answers_the_hidden_site_pages_alert(self):
        self.logout_behind_alerts(1)

    def test_logout_answers_the_next_alert_too(self):
        self.logout_behind_alerts(2)

    def test_logout_leaves_a_page_the_user_typed_in_that_asks_to_stay(self):
        self.show_site_page("register", lambda: "ready" in self.reports())
        self.click_site_view()
        self.app.write("keys.txt", "abc")
        wait_for("the typed text", lambda: "typed" in self.reports())
        self.call_ok("site_hide")
        self.assert_logout_empties_the_view_in_time()

    def test_a_site_answer_that_asks_for_a_password_reaches_the_bridge_page(self):
        self.site.state(overrides={"POST /api/user/auth/refresh": BASIC_401})
        self.assertEqual(self.call_ok("session_check"), {"logged_in": False, "status": 401})


if __name__ == "__main__":
    unittest.main(verbosity=2)
