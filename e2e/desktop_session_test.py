"""The real app's web session under Xvfb against the local fake site: the
bridge view signs in with the site's cookie, answers the balance, hands a
payment form over in the site's field order, and logout leaves it signed out
even when the site would still accept the old cookie. Nothing the app does by
itself hands the site or bridge page the user's gesture."""
import json
import os
import re
import subprocess
import sys
import unittest
import urllib.parse
import urllib.request

sys.path.insert(0, os.path.dirname(__file__))
from desktop import Desktop, Xvfb, wait_for  # noqa: E402

APP = os.environ.get("ZEVO_APP")
HERE = os.path.dirname(os.path.abspath(__file__))


class FakeSite:
    """e2e/bridge/fake_site.js in a node process, steered over its control routes."""

    def __init__(self, listen_on=None, **state):
        """listen_on: a bound socket for the site to listen on (its port then stays the site's throughout);
        any free port without one. state: changes in force before the first request."""
        where, fds = ("0", ()) if listen_on is None else (f"fd:{listen_on.fileno()}", (listen_on.fileno(),))
        self.proc = subprocess.Popen(["node", os.path.join(HERE, "bridge", "serve.js"), where, json.dumps(state)],
                                     pass_fds=fds, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.origin = self.proc.stdout.readline().strip()
        if not self.origin.startswith("http://127.0.0.1:"):
            self.proc.kill()
            self.proc.wait()
            raise AssertionError(f"the fake site did not start: {self.origin!r}")

    def _ask(self, path, body=None):
        data = None if body is None else json.dumps(body).encode()
        with urllib.request.urlopen(urllib.request.Request(self.origin + path, data=data), timeout=10) as r:
            return json.loads(r.read())

    def state(self, **changes):
        return self._ask("/__ctl/state", changes)

    def log(self):
        return self._ask("/__ctl/log")

    def close(self):
        self.proc.stdin.close()
        self.proc.wait(10)


class CallsOk:
    """call_ok for tests with self.app."""

    def call_ok(self, command, args=None):
        kind, answer = self.app.call(command, args)
        self.assertEqual(kind, "ok", f"{command}: {answer}")
        return answer


class WebSession(CallsOk, unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        # Class clean-ups run even when this fails part way; tearDownClass would not.
        cls.site = FakeSite()
        cls.addClassCleanup(cls.site.close)
        cls.site.state(grantSession=True)  # the first load of the status page signs the view in
        cls.xvfb = Xvfb()
        cls.addClassCleanup(cls.xvfb.close)
        cls.app = Desktop(APP, cls.xvfb, {"ZEVO_DEV_SITE_ORIGIN": cls.site.origin})
        cls.addClassCleanup(cls.app.close)

    def test_1_balance_and_overview_come_from_the_site(self):
        self.app.window_id()
        self.assertEqual(self.call_ok("account_balance"), {"logged_in": True, "quota": 2500000})
        user = dict(self.site.state()["user"], quota=5000000)
        self.site.state(user=user)
        overview = self.call_ok("account_overview")
        self.assertEqual(overview["quota"], 5000000)
        self.assertEqual(overview["user"], {"name": "al***@example.com", "initial": "B"})
        refresh = [r for r in self.site.log() if r["path"] == "/api/user/auth/refresh"]
        self.assertTrue(refresh and "session=" in (refresh[0]["cookie"] or ""))

    def test_2_payment_form_keeps_the_sites_field_order(self):
        # The fake site answers the form's fields as out_trade_no, money, sign, nested, none.
        self.assertEqual(self.call_ok("topup_pay", {"amount": 5, "method": "alipay"}),
                         {"kind": "browser", "trade_no": "A1"})
        # The desktop hands a local page to the browser as a path or as a file: address.
        opened = wait_for("the payment page", lambda: [a for _, a in self.app.opened() if a.endswith("zevo-pay.html")])
        path = opened[0]
        if path.startswith("file://"):
            path = urllib.parse.unquote(path[len("file://"):])
        with open(path, encoding="utf-8") as f:
            page = f.read()
        self.assertEqual(re.findall(r'<input type="hidden" name="([^"]*)"', page),
                         ["out_trade_no", "money", "sign", "nested", "none"])
        self.assertIn('name="sign" value="x&amp;y"', page)

    def test_3_logout_leaves_the_session_signed_out(self):
        self.site.state(grantSession=False)
        self.assertTrue(self.call_ok("session_check")["logged_in"])
        self.assertIsNone(self.call_ok("logout"))
        # The site would take the old cookie again: only its deletion signs the app out.
        self.site.state(sessionValid=True)
        self.assertEqual(self.call_ok("session_check"), {"logged_in": False, "status": 401})
        self.assertEqual(self.call_ok("account_balance"), {"logged_in": False})
        last = [r for r in self.site.log() if r["path"] == "/api/user/auth/refresh"][-1]
        self.assertNotIn("session=", last["cookie"] or "")


# A page that waits for the user's gesture with a timer of its own and, while
# it has one, writes the clipboard, opens a file chooser and asks for full
# screen. It hooks Storage.prototype.clear, which a logout that cleared the
# storage from inside the page would run, and reports the storage it finds.
HOSTILE = """<!doctype html><html><body><input id="file" type="file"><script>
const report = (what) => fetch('/report?' + encodeURIComponent(what + ' ' + location.pathname));
report(`storage ${localStorage.getItem('zevo-mark')}/${sessionStorage.getItem('zevo-mark')}`);
localStorage.setItem('zevo-mark', 'L');
sessionStorage.setItem('zevo-mark', 'S');
let copies = 0;
document.addEventListener('copy', (e) => { copies++; e.clipboardData.setData('text/plain', 'the page'); e.preventDefault(); });
document.addEventListener('fullscreenchange', () => report('fullscreen'));
const clear = Storage.prototype.clear;
Storage.prototype.clear = function () { report('clear active=' + navigator.userActivation.isActive); return clear.call(this); };
setInterval(() => {
  if (!navigator.userActivation.isActive) return;
  document.execCommand('copy');
  document.getElementById('file').click();
  // Absent where the view allows no full screen.
  Promise.resolve(document.documentElement.requestFullscreen?.()).catch(() => {});
  report('active copies=' + copies);
}, 20);
</script></body></html>"""

# The user's click in the site page asks for full screen.
CLICK_FULL_SCREEN = """<!doctype html><html><body style="margin:0"><div style="height:100vh"></div><script>
const report = (what) => fetch('/report?' + encodeURIComponent(what));
document.addEventListener('fullscreenchange', () => report('full screen granted'));
document.addEventListener('fullscreenerror', () => report('full screen refused'));
document.addEventListener('click', () => {
  const root = document.documentElement;
  if (!root.requestFullscreen) { report('full screen refused'); return; }
  root.requestFullscreen().catch(() => report('full screen refused'));
});
report('ready');
</script></body></html>"""


class NoGesture(CallsOk, unittest.TestCase):
    """The site and bridge pages never get the user's gesture from what the app does by itself."""

    def setUp(self):
        self.site = FakeSite()
        self.addCleanup(self.site.close)
        self.xvfb = Xvfb()
        self.addCleanup(self.xvfb.close)

    def start(self, signed_in):
        """The app on a site that grants a session or not. Signed in, the app
        turns the window into the workbench on its own time."""
        self.site.state(grantSession=signed_in, pages={"/api/status": HOSTILE, "/sign-in": HOSTILE})
        self.app = Desktop(APP, self.xvfb, {"ZEVO_DEV_SITE_ORIGIN": self.site.origin})
        self.addCleanup(self.app.close)
        self.app.window_id()

    def reports(self):
        return [urllib.parse.unquote(r["search"][1:]) for r in self.site.log() if r["path"] == "/report"]

    def test_start_up_calls_and_logout_hand_the_pages_nothing(self):
        self.start(signed_in=True)
        wait_for("the bridge page", lambda: "storage null/null /api/status" in self.reports())
        for _ in range(3):
            self.assertTrue(self.call_ok("account_balance")["logged_in"])
            self.assertTrue(self.call_ok("session_check")["logged_in"])
            self.call_ok("account_overview")
        self.call_ok("site_show", {"page": "login", "x": 0, "y": 120, "w": 400, "h": 400,
                                   "theme": "dark", "reload": False, "look": None})
        wait_for("the site page", lambda: "storage L/null /sign-in" in self.reports())
        self.site.state(grantSession=False)
        self.assertIsNone(self.call_ok("logout"))
        # The bridge page loads again after logout, with the site's storage gone.
        wait_for("the bridge page after logout", lambda: self.reports().count("storage null/null /api/status") == 2)
        self.assertEqual(self.call_ok("session_check"), {"logged_in": False, "status": 401})
        gestures = [r for r in self.reports() if r.startswith(("active", "fullscreen", "clear"))]
        self.assertEqual(gestures, [])

    def click_site_view(self):
        """Clicks inside the site view, again until the click lands there: on a
        busy machine the view may not be in place at the first."""
        def landed():
            try:
                os.remove(self.app.path("hit.txt"))
            except FileNotFoundError:
                pass
            self.app.write("click.txt", "200 320")
            hit = wait_for("the click's target", lambda: self.app.read("hit.txt"))
            return hit == "WebKitWebView 位置(0,120) 大小400x400 隐藏=false"
        wait_for("a click in the site view", landed)

    def test_a_click_in_the_site_page_does_not_take_the_screen(self):
        # Signed out, the window stays the login window; in its failed state
        # that leaves the site view to the test.
        self.start(signed_in=False)
        self.app.value("document.getElementById('lw').dataset.s = 'fail'")
        self.site.state(pages={"/api/status": HOSTILE, "/sign-in": CLICK_FULL_SCREEN})
        self.call_ok("site_show", {"page": "login", "x": 0, "y": 120, "w": 400, "h": 400,
                                   "theme": "dark", "reload": True, "look": None})
        wait_for("the site page", lambda: "ready" in self.reports())
        self.click_site_view()
        answer = wait_for("the page's answer", lambda: [r for r in self.reports() if r.startswith("full screen")])
        self.assertEqual(answer[0], "full screen refused")


class SiteAppTest(CallsOk):
    """Each test on a new app and Xvfb against a new fake site that grants the
    session and serves PAGES."""
    PAGES = {}

    def setUp(self):
        self.start(self.PAGES)

    def start(self, pages, signed_in=True, **state):
        # Clean-ups run even when setUp fails part way; tearDown would not.
        self.site = FakeSite()
        self.addCleanup(self.site.close)
        self.site.state(grantSession=signed_in, pages=pages, **state)
        self.xvfb = Xvfb()
        self.addCleanup(self.xvfb.close)
        self.app = Desktop(APP, self.xvfb, {"ZEVO_DEV_SITE_ORIGIN": self.site.origin})
        self.addCleanup(self.app.close)
        self.app.window_id()

    def reports(self):
        """What the pages sent to /report, in order."""
        return [urllib.parse.unquote(r["search"][1:]) for r in self.site.log() if r["path"] == "/report"]


# A site page that keeps its session the ways single-page sites do: a cookie
# on a path (and a kept anti-bot one beside it), storage it saves again on
# pagehide, an IndexedDB and a cache. LOOKS reports what a page finds first, so
# the bridge page loaded after logout tells what is left.
LOOKS = """<script>
const report = (what) => fetch('/report?' + encodeURIComponent(what + ' ' + location.pathname));
const look = async () => {
  const dbs = (await indexedDB.databases()).map((d) => d.name).join(',');
  const workers = (await navigator.serviceWorker.getRegistrations()).length;
  report(`found local=${localStorage.getItem('mark')} session=${sessionStorage.getItem('mark')} db=${dbs}`
    + ` caches=${(await caches.keys()).join(',')} workers=${workers} controlled=${!!navigator.serviceWorker.controller}`);
};
look().catch((e) => report('failed ' + e));
</script>"""

KEEPS_STATE = LOOKS + """<script>
addEventListener('pagehide', () => { localStorage.setItem('mark', 'L'); sessionStorage.setItem('mark', 'S'); });
(async () => {
  document.cookie = 'x=1; Path=/api/user';
  document.cookie = 'anubis-pass=1; Path=/api/user';
  await new Promise((done, failed) => {
    const open = indexedDB.open('kept');
    open.onupgradeneeded = () => open.result.createObjectStore('s');
    open.onsuccess = () => { open.result.close(); done(); };
    open.onerror = () => failed(open.error);
  });
  await (await caches.open('kept')).put('/cached', new Response('cached'));
  report('filled');
})().catch((e) => report('failed ' + e));
</script>"""

# A service worker, on a page of its own: a new site view that loads while one
# is registered now and then never gets its page from WebKit.
WORKER = "self.addEventListener('install', () => self.skipWaiting());"
REGISTERS_WORKER = LOOKS + "<script>navigator.serviceWorker.register('/worker.js').then(() => report('filled'));</script>"

# The sign-in page's load hands out a new session.
SIGN_IN = "<script>fetch('/api/status').then(() => fetch('/report?signed%20in'));</script>"

NOTHING_LEFT = "found local=null session=null db= caches= workers=0 controlled=false /api/status"


class LogoutLeavesNothing(SiteAppTest, unittest.TestCase):
    """Logout removes every trace of the site's session that its pages left, even
    what they write back as they go, and the next sign-in works."""

    def setUp(self):
        """Each test starts the app on pages of its own."""

    def refresh_cookies(self):
        return [r["cookie"] or "" for r in self.site.log() if r["path"] == "/api/user/auth/refresh"]

    def show_sign_in(self, what, done):
        """Shows the sign-in page, as "重试" does, while the login window may be
        showing it on its own, and waits until done() holds."""
        self.call_ok("site_show", {"page": "login", "x": 0, "y": 120, "w": 400, "h": 400,
                                   "theme": "dark", "reload": True, "look": None})
        return wait_for(what, done)

    def after_logout(self):
        """What the bridge page loaded after logout found."""
        return wait_for("the bridge page after logout",
                        lambda: [r for r in self.reports() if r.startswith("found") and r.endswith("/api/status")][1:])[0]

    def test_logout_removes_the_sites_cookies_and_data_and_signing_in_again_works(self):
        self.start({"/api/status": KEEPS_STATE, "/sign-in": KEEPS_STATE})
        wait_for("the bridge page's state", lambda: "filled /api/status" in self.reports())
        self.show_sign_in("the site page's state", lambda: "filled /sign-in" in self.reports())
        self.assertTrue(self.call_ok("session_check")["logged_in"])
        self.assertIn("x=1", self.refresh_cookies()[-1])
        self.assertEqual([r for r in self.reports() if r.startswith("failed")], [])
        # Another origin's storage: the app's own page.
        self.app.value("localStorage.setItem('other', 'kept')")

        self.site.state(grantSession=False, pages={"/api/status": LOOKS, "/sign-in": SIGN_IN})
        self.assertIsNone(self.call_ok("logout"))
        self.assertEqual(self.after_logout(), NOTHING_LEFT)
        self.assertEqual(self.call_ok("session_check"), {"logged_in": False, "status": 401})
        cookie = self.refresh_cookies()[-1]
        self.assertNotIn("x=1", cookie)
        self.assertNotIn("session=", cookie)
        self.assertIn("anubis-pass=1", cookie)
        self.assertEqual(self.app.value("localStorage.getItem('other')"), "kept")

        self.site.state(grantSession=True, sessionValid=True)
        self.show_sign_in("the sign-in", lambda: "signed in" in self.reports())
        self.assertTrue(self.call_ok("session_check")["logged_in"])
        self.assertEqual(self.call_ok("account_balance"), {"logged_in": True, "quota": 2500000})

    def test_logout_removes_the_sites_service_worker(self):
        self.start({"/api/status": REGISTERS_WORKER, "/worker.js": WORKER})
        wait_for("the worker", lambda: "filled /api/status" in self.reports())
        self.site.state(grantSession=False, pages={"/api/status": LOOKS})
        self.assertIsNone(self.call_ok("logout"))
        self.assertEqual(self.after_logout(), NOTHING_LEFT)


# A sign-in page the login window counts as shown; its button signs in as the
# site does, and the route it then takes sends the app to check the session.
SIGN_IN_FORM = """<!doctype html><html><body><main><h1>登录</h1><form onsubmit="return false">
<button id="go" type="button">登录</button></form></main><script>
fetch('/report?sign-in%20loaded');
document.getElementById('go').addEventListener('click', async () => {
  await fetch('/api/status', { credentials: 'same-origin' });
  history.pushState(null, '', '/console');
});
</script></body></html>"""


# The settings page's sign-out and its question's yes. The login window's
# state is cleared first, so the state read next is this sign-out's.
SIGN_OUT = """window.__dev.setPage('set', true).then(() => {
  document.getElementById('lw').dataset.s = '';
  [...document.querySelectorAll('button')].find((b) => b.textContent === '退出登录' && b.offsetParent).click();
  document.getElementById('ask-yes').click();
})"""


class SignOutAgain(SiteAppTest, unittest.TestCase):
    """Signing out from the settings page shows the sign-in page every time,
    while the window's resize and its next frame both ask for it."""
    PAGES = {"/sign-in": SIGN_IN_FORM, "/sign-up": "<script>fetch('/report?sign-up%20loaded');</script>"}

    def window(self):
        return self.app.value("document.body.dataset.win")

    def login_state(self):
        return self.app.value("document.getElementById('lw').dataset.s")

    def test_every_sign_out_shows_the_sign_in_page(self):
        wait_for("the workbench", lambda: self.window() == "main")
        # Without the app's care a sign-out loses the page only now and then
        # (about one in 20 measured): 25 rounds missed that about one run in 4.
        for round_ in range(50):
            self.site.state(grantSession=False)
            loaded = self.reports().count("sign-in loaded")
            self.app.value(SIGN_OUT)
            # The login window gives up after its own 30 s; the page must come before.
            state = wait_for("the login window's verdict", lambda: self.login_state() in ("shown", "fail") and
                             self.login_state(), timeout=30 + 60)
            self.assertEqual(state, "shown", f"round {round_}")
            self.assertGreater(self.reports().count("sign-in loaded"), loaded)
            self.site.state(grantSession=True, sessionValid=True)
            self.app.eval("site", "document.getElementById('go').click();")
            wait_for("the workbench again", lambda: self.window() == "main")


class TwoPagesAtOnce(SiteAppTest, unittest.TestCase):
    """A new site view asked for one page and then another before its first load
    has started shows the second: WebKit now and then starts neither."""
    PAGES = SignOutAgain.PAGES

    def setUp(self):
        # Signed out, in its failed state, the login window leaves the site view to the test.
        self.start(self.PAGES, signed_in=False)

    def test_a_new_view_asked_for_two_pages_at_once_shows_the_second(self):
        self.app.value("document.getElementById('lw').dataset.s = 'fail'")
        show = ("window.__zevoHost.invoke('site_show', {page: '%s', x: 0, y: 120, w: 400, h: 400,"
                " theme: 'dark', reload: false, look: null})")
        for round_ in range(20):
            self.assertIsNone(self.call_ok("logout"))  # which closes the site view
            loaded = self.reports().count("sign-up loaded")
            # The second load is asked for before the new view's first has started.
            self.app.value(f"{show % 'login'}.then(() => {show % 'register'})")
            wait_for(f"the sign-up page in round {round_}", lambda: self.reports().count("sign-up loaded") > loaded)


if __name__ == "__main__":
    unittest.main(verbosity=2)
