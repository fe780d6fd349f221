"""Views that lose their page, in the real app under Xvfb against the local
fake site: a web process that ends and a bridge page shown again from the
back-forward cache. The app answers again afterwards."""
import os
import signal
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from desktop import WAIT, process_stats, wait_for  # noqa: E402
from desktop_session_test import SiteAppTest  # noqa: E402

# Reports each time it is shown, from the cache or not; the time keeps each
# report a request of its own.
SHOWN = """<!doctype html><html><body><script>
window.addEventListener('pageshow', () =>
  fetch('/report?' + encodeURIComponent(`shown ${location.pathname}${location.search} ${performance.now()}`)));
</script></body></html>"""


def web_processes(pid):
    """WebKit's web processes below the process pid."""
    children = {}
    for child, name, _, parent, _ in process_stats():
        children.setdefault(parent, []).append((child, name))
    found, todo = set(), [pid]
    while todo:
        for child, name in children.get(todo.pop(), []):
            todo.append(child)
            if name.startswith("WebKitWebProces"):
                found.add(child)
    return found


def launched(pid):
    """Whether the web process has its channel to the app up. One that dies before
    then takes the app with it (WebKit aborts when a process it launches never
    tells its pid), which is no case of a page's process ending."""
    try:
        return any(open(f"/proc/{pid}/task/{t}/comm").read().strip() == "ReceiveQueue"
                   for t in os.listdir(f"/proc/{pid}/task"))
    except OSError:
        return False


def started(pid):
    """When the process started, in clock ticks since boot."""
    with open(f"/proc/{pid}/stat") as f:
        return int(f.read().rsplit(") ", 1)[1].split()[19])


def gone(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().split(") ", 1)[1].startswith("Z")
    except OSError:
        return True


class ViewsComeBack(SiteAppTest, unittest.TestCase):
    PAGES = {"/api/status": SHOWN, "/sign-in": SHOWN}

    def reports_starting(self, start):
        return [t for t in self.reports() if t.startswith(start)]

    def balance_answers(self):
        """A balance comes again. A call handed to a page as its process ends is lost; the next is not."""
        wait_for("a balance", lambda: self.app.call("account_balance") == ("ok", {"logged_in": True, "quota": 2500000}),
                 timeout=300)

    def again(self, what, start, answered):
        """Starts the try again until one of them is answered: a script run in a
        view while its page loads again is lost with the old page."""
        tries = []

        def check():
            if any(answered(t) for t in tries):
                return True
            if not tries or time.monotonic() - tries[-1][1] > 5:
                tries.append((start(), time.monotonic()))
            return False
        wait_for(what, check, timeout=300)

    def main_answers(self):
        self.again("the main page's answer", lambda: self.app.start_call("boot"),
                   lambda t: (self.app.answer(t[0]) or ("",))[0] == "ok")

    def site_shows(self):
        def ask():
            # As the app page does on every layout: the same page, no reload. A
            # show before the app has heard of the ended process finds the old page.
            self.call_ok("site_show", {"page": "login", "x": 0, "y": 120, "w": 400, "h": 400,
                                       "theme": "dark", "reload": False, "look": None})
            tag = f"alive{time.monotonic_ns()}"
            self.app.eval("site", f"fetch('/report?{tag}')")
            return tag
        self.again("the site page", ask, lambda t: bool(self.reports_starting(t[0])))

    def test_each_views_web_process_killed_during_use(self):
        # In its failed state the login window leaves the site view to the test.
        self.app.value("document.getElementById('lw').dataset.s = 'fail'")
        self.balance_answers()
        self.site_shows()
        processes = {pid for pid in web_processes(self.app.proc.pid) if launched(pid)}
        self.assertGreaterEqual(len(processes), 3)
        for pid in sorted(processes):
            os.kill(pid, signal.SIGKILL)
            wait_for(f"the end of process {pid}", lambda: gone(pid))
            self.main_answers()
            self.balance_answers()
            self.site_shows()

    def test_bridge_page_forward_and_back(self):
        self.balance_answers()
        self.app.eval("bridge", "location.href = '/api/status?b'")
        wait_for("the next page", lambda: self.reports_starting("shown /api/status?b "))
        self.app.eval("bridge", "history.back()")
        wait_for("the page before, again", lambda: len(self.reports_starting("shown /api/status ")) >= 2)
        for _ in range(2):
            self.assertEqual(self.call_ok("account_balance"), {"logged_in": True, "quota": 2500000})

    def test_bridge_page_whose_own_reload_fails(self):
        # As a challenge page in front of the site reloads, and the site drops that one load.
        self.assertEqual(self.call_ok("account_balance"), {"logged_in": True, "quota": 2500000})
        loads = lambda: sum(r["method"] == "GET" and r["path"] == "/api/status" for r in self.site.log())
        before = loads()
        self.site.state(overrides={"GET /api/status": "drop"})
        self.app.eval("bridge", "location.reload()")
        wait_for("the dropped load", lambda: loads() > before)
        self.site.state(overrides={})
        self.assertTrue(self.call_ok("session_check")["logged_in"])
        self.assertEqual(self.call_ok("account_balance"), {"logged_in": True, "quota": 2500000})

    def test_a_view_whose_process_keeps_ending_waits_longer_each_time(self):
        # As with a page that ends its process on every load: each time the
        # bridge page is back, every web process of the app ends.
        self.balance_answers()
        loads = lambda: sum(r["method"] == "GET" and r["path"] == "/api/status" for r in self.site.log())
        killed, seen = [], []
        for _ in range(5):
            known = loads()
            pids = [pid for pid in web_processes(self.app.proc.pid) if launched(pid)]
            # Taken before the kill: the app cannot see the process end earlier.
            killed.append(time.monotonic())
            for pid in pids:
                os.kill(pid, signal.SIGKILL)
            wait_for("the bridge page again", lambda: loads() > known)
            seen.append(time.monotonic())
            self.main_answers()
        # The app's pause rule, replayed for the least pause of each try: none
        # after a quiet spell, else 1 s, then twice the last, up to 10 s. The
        # app sees a failure between its kill and its load, so the gap it sees
        # is at most this load's sighting less the previous kill; a busy machine
        # can only widen that gap, starting over sooner and expecting less.
        waited = [s - k for k, s in zip(killed, seen)]
        least, cap = [], 10
        for tried in range(len(killed)):
            quiet = not least or seen[tried] - killed[tried - 1] > least[-1] + 2 * cap
            least.append(0 if quiet else min(cap, max(1, 2 * least[-1])))
        for tried, (seconds, pause) in enumerate(zip(waited, least)):
            self.assertGreaterEqual(seconds, pause, f"try {tried}: waited {waited}, least {least}")
        self.balance_answers()

    def test_a_call_under_a_new_load_of_the_bridge_page(self):
        self.balance_answers()
        asked = lambda: sum(r["path"] == "/api/user/self" for r in self.site.log())
        statuses = lambda: sum(r["path"] == "/api/status" for r in self.site.log())
        known = asked()
        self.site.state(apiDelayMs=60000)
        handed = self.app.start_call("account_balance")
        wait_for("the handed call at the site", lambda: asked() > known)
        # The page's own reload, held at the site: the old page stays until it commits.
        known = statuses()
        self.site.state(overrides={"GET /api/status": "hold"})
        self.app.eval("bridge", "location.reload()")
        wait_for("the new load", lambda: statuses() > known)
        # At once: not the old page's answer, which never comes, nor the call's time-out.
        kind, text = wait_for("the handed call's answer", lambda: self.app.answer(handed))
        self.assertEqual(kind, "err", text)
        self.assertTrue(text.endswith("offline"), text)
        waiting = self.app.start_call("account_balance")
        self.site.state(overrides={}, apiDelayMs=0)
        self.assertEqual(wait_for("the waiting call's answer", lambda: self.app.answer(waiting)),
                         ("ok", {"logged_in": True, "quota": 2500000}))

    def test_the_site_page_comes_back_while_shown(self):
        self.app.value("document.getElementById('lw').dataset.s = 'fail'")
        self.balance_answers()
        # Shown, as the login window shows its sign-in page, and not asked for again.
        self.call_ok("site_show", {"page": "login", "x": 0, "y": 120, "w": 400, "h": 400,
                                   "theme": "dark", "reload": False, "look": None})
        shown = lambda: len(self.reports_starting("shown /sign-in "))
        wait_for("the sign-in page", lambda: shown() >= 1)
        # Every web process but the main view's, the first one started: the main
        # page coming back would hide the site view.
        processes = sorted(web_processes(self.app.proc.pid), key=started)
        for pid in processes[1:]:
            if launched(pid):
                os.kill(pid, signal.SIGKILL)
        wait_for("the sign-in page again", lambda: shown() >= 2)


class SiteLoadsThatNeverCome(SiteAppTest, unittest.TestCase):
    """The app's own load of a site page ends without the page; a show with reload asks the site again."""

    def setUp(self):
        pass  # each test starts its own app

    def test_retry_after_the_sign_in_page_hung(self):
        self.start({}, signed_in=False, overrides={"GET /sign-in": "hang"})
        loads = lambda: sum(r["method"] == "GET" and r["path"] == "/sign-in" for r in self.site.log())
        state = lambda: self.app.value("document.getElementById('lw').dataset.s")
        wait_for("the login window's failure", lambda: state() == "fail", 30 + WAIT)
        known = loads()
        self.assertGreaterEqual(known, 1)
        self.app.value("document.getElementById('login-retry').click()")
        wait_for("the sign-in page asked for again", lambda: loads() > known)

    def test_show_after_a_redirect_the_view_turned_away(self):
        away = {"status": 302, "body": "", "headers": {"Location": "https://example.invalid/"}}
        self.start({"/sign-in": SHOWN}, overrides={"GET /keys": away})
        self.app.value("document.getElementById('lw').dataset.s = 'fail'")
        show = lambda page: self.call_ok("site_show", {"page": page, "x": 0, "y": 120, "w": 400, "h": 400,
                                                       "theme": "dark", "reload": True, "look": None})
        show("login")
        wait_for("the sign-in page", lambda: any(t.startswith("shown /sign-in ") for t in self.reports()))
        loads = lambda: sum(r["method"] == "GET" and r["path"] == "/keys" for r in self.site.log())
        for tries in (1, 2):
            show("keys")
            wait_for(f"load {tries} of the keys page", lambda: loads() >= tries)


if __name__ == "__main__":
    unittest.main(verbosity=2)
