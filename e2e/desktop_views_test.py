"""The site and bridge views of the real app under Xvfb against a local fake
site: who may call what, where links go, the bridge's isolation, and what a
page cannot do without the user."""
import json
import os
import stat
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from desktop import Desktop, Xvfb, wait_for  # noqa: E402
from fake_site import FakeSite  # noqa: E402

APP = os.environ.get("ZEVO_APP")

REPORT = "const report = (what) => fetch('/report?' + encodeURIComponent(what));"

SIGN_IN = f"""<!doctype html><html><body><h1>sign in</h1><script>
{REPORT}
const ipc = window.__zevoIpc;
ipc.invoke('boot').then(() => report('boot allowed'), (e) => report('boot refused: ' + e));
ipc.invoke('site_event', {{kind: 'shown', data: {{page: 'login'}}}});
// The app's site script and style sheet are in, and the theme the app asked for.
const look = (tries) => {{
  const root = document.documentElement;
  if (!root.classList.contains('dark') && tries > 0) {{ setTimeout(() => look(tries - 1), 100); return; }}
  const style = document.getElementById('zevo-app-style');
  report(`site page ${{root.getAttribute('data-zevo-app')}} ${{root.className}} ${{!!style && style.textContent.includes('--zevo-pri')}}`);
}};
window.addEventListener('load', () => look(300));  // up to 30 s on a loaded machine
</script></body></html>"""

KEYS = """<!doctype html><html><body><h1>keys</h1>
<a id="outside" href="https://foreign.test/page?a=1&b=2">docs</a>
<a id="plain" href="@OTHER@/not-here">plain</a>
<a id="blank" target="_blank" href="https://other.test/new">new window</a>
<iframe src="https://frame.test/embedded"></iframe>
<script>
@REPORT@
window.addEventListener('load', () => {
  for (const id of ['outside', 'plain', 'blank']) {
    const r = document.getElementById(id).getBoundingClientRect();
    report(`link ${id} ${Math.round(r.left + r.width / 2)} ${Math.round(r.top + r.height / 2)}`);
  }
});
// On window, ahead of the site script, which stops the clicks it sends to the app.
window.addEventListener('click', () => setTimeout(() => report('still on ' + location.pathname), 300), true);
</script></body></html>"""

# A site page that tries to open addresses without the user, both ways: the
# captured window.open and the ipc object itself, at load and while it runs.
UNASKED = """<!doctype html><html><body><h1>logs</h1>
<a id="docs" href="https://docs.test/ok">docs</a>
<script>
@REPORT@
const ipc = window.__zevoIpc;
const tries = async (tag) => {
  window.open('https://evil.test/window-open-' + tag);
  await ipc.invoke('site_event', {kind: 'open', data: {url: 'https://evil.test/ipc-' + tag}});
  report('tried ' + tag);
};
tries('load');
setTimeout(() => tries('later'), 300);
window.addEventListener('load', () => {
  const r = document.getElementById('docs').getBoundingClientRect();
  report(`link docs ${Math.round(r.left + r.width / 2)} ${Math.round(r.top + r.height / 2)}`);
});
window.addEventListener('click', () => setTimeout(() => report('still on ' + location.pathname), 300), true);
</script></body></html>"""

# A sign-up page that tries to leave for the browser by script, each time
# right after an answer from the app, or inside a script the app runs there:
# WebKit counts both as the user's gesture. It starts once the test says the
# load is over, so that the app's own look calls at load are done. Then a
# button the user clicks, whose handler leaves once and tries once more after
# another answer.
HOSTILE = """<!doctype html><html><body>
<button id="go" style="width:200px;height:60px">go</button>
<iframe id="frame" src="/frame" style="height:40px"></iframe>
<script>
@REPORT@
const ipc = window.__zevoIpc;
const answered = () => ipc.invoke('site_event', {kind: 'ping', data: {}});
const frame = document.getElementById('frame');
const tries = [
  () => { location.href = 'https://evil.test/href'; },
  () => location.assign('https://evil.test/assign'),
  () => Object.assign(document.createElement('a'), {href: 'https://evil.test/blank', target: '_blank'}).click(),
  () => frame.contentWindow.openFromFrame('https://evil.test/frame-open'),
  // The app runs the look call whenever the page reports a route.
  () => {
    window.__zevoTheme = () => { location.href = 'https://evil.test/theme'; };
    return ipc.invoke('site_event', {kind: 'route', data: {path: '/sign-up', page: 'register'}});
  },
];
const start = async () => {
  while (!(await fetch('/start')).ok) await new Promise((r) => setTimeout(r, 50));
  await answered();
  report('active after an answer: ' + navigator.userActivation.isActive);
  for (const attempt of tries) {
    await answered();
    await attempt();
  }
  await answered();
  const r = document.getElementById('go').getBoundingClientRect();
  report(`link go ${Math.round(r.left + r.width / 2)} ${Math.round(r.top + r.height / 2)}`);
};
start();
document.getElementById('go').addEventListener('click', async () => {
  location.href = 'https://docs.test/button';
  await answered();
  location.assign('https://evil.test/after-click');
  await answered();
  report('clicked');
});
</script></body></html>"""

FRAME = """<!doctype html><script>
window.openFromFrame = async (address) => {
  await parent.__zevoIpc.invoke('site_event', {kind: 'ping', data: {}});
  window.open(address);
  fetch('/report?frame%20tried');
};
</script>"""

# A page that tries what only the user's gesture allows (a clipboard write,
# a file chooser, fullscreen) wherever the app's look could hand it one: in
# the theme hook it puts in place of the site script's, in its own reaction
# to the look being applied, and right after reporting a route itself. Each
# try reports whether the page was active and whether its copy handler ran.
LOOKED = """<!doctype html><html><body><input id="file" type="file"><script>
@REPORT@
const ipc = window.__zevoIpc;
let copies = 0;
document.addEventListener('copy', (e) => { copies++; e.clipboardData.setData('text/plain', 'the page'); e.preventDefault(); });
document.addEventListener('fullscreenchange', () => report('fullscreen ' + !!document.fullscreenElement));
const attempt = () => {
  const active = navigator.userActivation.isActive;
  document.execCommand('copy');
  document.getElementById('file').click();
  // Absent where the view allows no full screen.
  Promise.resolve(document.documentElement.requestFullscreen?.()).catch(() => {});
  return `active=${active} copies=${copies}`;
};
window.__zevoTheme = () => report('hook ' + attempt());
new MutationObserver(() => report(`look ${document.documentElement.className} ${attempt()}`))
  .observe(document.documentElement, {attributes: true, attributeFilter: ['class']});
const start = async () => {
  while (!(await fetch('/start-look')).ok) await new Promise((r) => setTimeout(r, 50));
  await ipc.invoke('site_event', {kind: 'route', data: {path: '/wallet', page: 'topup'}});
  await new Promise((r) => setTimeout(r, 0));
  report('route ' + attempt());
};
start();
</script></body></html>"""

# A sign-in field that takes the focus itself, so the test's keys are the
# only input, and opens an address on every key.
TYPING = """<!doctype html><html><body><input id="mail" autofocus>
<a id="after" href="https://docs.test/typed">docs</a>
<script>
@REPORT@
const field = document.getElementById('mail');
let keys = 0;
field.addEventListener('keydown', () => { keys++; window.open('https://evil.test/key-' + keys); });
field.addEventListener('input', () => { if (field.value === 'abcdef') report('typed ' + field.value); });
window.addEventListener('load', () => {
  field.focus();
  const r = document.getElementById('after').getBoundingClientRect();
  report(`link after ${Math.round(r.left + r.width / 2)} ${Math.round(r.top + r.height / 2)}`);
});
window.addEventListener('click', () => setTimeout(() => report('still on ' + location.pathname), 300), true);
</script></body></html>"""

STATUS = f"""<!doctype html><html><body><pre>{{"success":true}}</pre><script>
{REPORT}
const handlers = window.webkit && window.webkit.messageHandlers;
report('page sees bridge: ' + typeof window.__zevoBridge + ', handler: ' + typeof (handlers && handlers.zevoBridge));
</script></body></html>"""


# Tries to save files without the user, both ways: a link with "download"
# that the script clicks, and an answer marked as an attachment.
SAVING = """<!doctype html><html><body><h1>files</h1><script>
@REPORT@
const where = location.pathname.replace(/\\W/g, '');
const link = Object.assign(document.createElement('a'), {href: '/payload', download: `zevo-dl-${where}.sh`});
document.body.appendChild(link);
link.click();
setTimeout(() => { location.href = '/attach-' + where; }, 300);
setTimeout(() => report('tried ' + where), 1500);
</script></body></html>"""
PAYLOAD = "zevo-dl-payload: echo saved\n"


def listen_script(*events):
    return "".join(
        f"window.__zevoHost.listen({json.dumps(e)}, (ev) => window.__zevoHost.invoke('dev_log', "
        f"{{text: 'event {e} ' + JSON.stringify(ev.payload)}}));" for e in events)


class Views(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        # Class clean-ups run even when this fails part way; tearDownClass would not.
        cls.other = FakeSite({})
        cls.addClassCleanup(cls.other.close)
        cls.site = FakeSite({
            "/sign-in": ("text/html", SIGN_IN),
            "/keys": ("text/html", KEYS.replace("@OTHER@", cls.other.origin).replace("@REPORT@", REPORT)),
            "/api/status": ("text/html", STATUS),
            "/usage-logs": ("text/html", UNASKED.replace("@REPORT@", REPORT)),
            "/sign-up": ("text/html", HOSTILE.replace("@REPORT@", REPORT)),
            "/frame": ("text/html", FRAME),
            "/wallet": ("text/html", LOOKED.replace("@REPORT@", REPORT)),
        })
        cls.addClassCleanup(cls.site.close)
        cls.xvfb = Xvfb()
        cls.addClassCleanup(cls.xvfb.close)
        cls.app = Desktop(APP, cls.xvfb, {"ZEVO_DEV_SITE_ORIGIN": cls.site.origin})
        cls.addClassCleanup(cls.app.close)
        cls.app.window_id()
        cls.app.eval("main", listen_script("site-shown", "site-loaded", "site-route")
                     + "window.__zevoHost.invoke('dev_log', {text: 'listening'});")
        wait_for("the listeners", lambda: " listening" in (cls.app.read("ui.log") or ""))
        # The login window places the site view itself (in its own theme); in its
        # failed state it leaves the view alone, so from here on only the tests place it.
        cls.app.value("document.getElementById('lw').dataset.s = 'fail'")

    def event_lines(self, name):
        return [l.split(f"event {name} ", 1)[1] for l in (self.app.read("ui.log") or "").splitlines()
                if f" event {name} " in l]

    def show(self, page, reload=False):
        kind, answer = self.app.call("site_show", {"page": page, "x": 0, "y": 120, "w": 400, "h": 400,
                                                   "theme": "dark", "reload": reload, "look": None})
        self.assertEqual((kind, answer), ("ok", None))

    def test_1_site_page_reports_but_cannot_reach_main_commands(self):
        # The login window may have loaded the page before the listeners: only this load counts.
        before = len(self.site.reports())
        self.show("login", reload=True)
        now = lambda: self.site.reports()[before:]  # noqa: E731
        boot = wait_for("the site page's boot attempt", lambda: [r for r in now() if "boot" in r])
        # On a loaded machine the login window's own load can report after `before` was taken.
        self.assertEqual(set(boot), {"boot refused: Command boot not allowed"})
        wait_for("site-shown", lambda: '{"page":"login"}' in self.event_lines("site-shown"))
        wait_for("site-loaded", lambda: '{"path":"/sign-in"}' in self.event_lines("site-loaded"))
        wait_for("site-route", lambda: {"path": "/sign-in", "page": "login"} in map(json.loads, self.event_lines("site-route")))
        looks = lambda: [r for r in now() if r.startswith("site page ")]  # noqa: E731
        wait_for("the site page's look", lambda: "site page login dark true" in looks() or looks()[1:])
        self.assertIn("site page login dark true", looks())

    def test_2_main_page_cannot_answer_for_the_bridge(self):
        for command in ("bridge_reply", "site_event", "relay_info"):
            self.assertEqual(self.app.call(command, {"id": 0, "payload": {"ok": 1}, "kind": "shown", "data": {}}),
                             ("err", f"Command {command} not allowed"))

    def test_3_unknown_page_and_arguments_are_refused(self):
        kind, answer = self.app.call("site_show", {"page": "wallet", "x": 0, "y": 0, "w": 1, "h": 1,
                                                   "theme": "", "reload": False})
        self.assertEqual((kind, answer), ("err", "unknown_page"))
        kind, answer = self.app.call("window_mode", {"mode": "main"})
        self.assertEqual(kind, "err")
        self.assertIn("missing required key animate", answer)

    def click_link(self, link, path="/keys"):
        line = wait_for(f"link {link}", lambda: [r for r in self.site.reports() if r.startswith(f"link {link} ")])[0]
        x, y = (int(v) for v in line.split()[2:4])
        before = self.site.reports().count(f"still on {path}")
        self.app.write("click.txt", f"{x} {y + 120}")
        wait_for("the click's report", lambda: self.site.reports().count(f"still on {path}") > before)
        return self.app.read("hit.txt")

    def test_4_links_the_user_clicks_go_to_the_browser_and_the_view_stays(self):
        self.show("keys")
        self.assertEqual(self.click_link("outside"), "WebKitWebView 位置(0,120) 大小400x400 隐藏=false")
        wait_for("the outside link", lambda: ("1", "https://foreign.test/page?a=1&b=2") in self.app.opened())
        self.click_link("blank")
        wait_for("the new-window link", lambda: ("1", "https://other.test/new") in self.app.opened())
        self.click_link("plain")
        # Plain http elsewhere, and frames of other sites, are neither loaded nor opened.
        self.assertEqual([o for o in self.app.opened() if "frame.test" in o[1] or "not-here" in o[1]], [])
        self.assertEqual(self.other.requests, [])

    def test_4b_site_script_opens_nothing_unless_the_user_clicked(self):
        self.show("logs")
        wait_for("both tries", lambda: {"tried load", "tried later"} <= set(self.site.reports()))
        self.click_link("docs", "/usage-logs")
        wait_for("the clicked link", lambda: ("1", "https://docs.test/ok") in self.app.opened())
        self.assertEqual([o for o in self.app.opened() if "evil.test" in o[1]], [])

    def test_4c_scripted_navigation_after_an_answer_stays_and_a_click_leaves_once(self):
        self.show("register")
        wait_for("site-loaded", lambda: '{"path":"/sign-up"}' in self.event_lines("site-loaded"))
        self.site.pages["/start"] = ("text/plain", "")
        line = wait_for("the tries", lambda: [r for r in self.site.reports() if r.startswith("link go ")])[0]
        self.assertIn("active after an answer: false", self.site.reports())
        x, y = (int(v) for v in line.split()[2:4])
        self.app.write("click.txt", f"{x} {y + 120}")
        wait_for("the click and the frame's try", lambda: {"clicked", "frame tried"} <= set(self.site.reports()))
        wait_for("the clicked button", lambda: ("1", "https://docs.test/button") in self.app.opened())
        self.assertEqual([o for o in self.app.opened() if "evil.test" in o[1] or "docs.test/button" in o[1]],
                         [("1", "https://docs.test/button")])

    def test_5_bridge_script_lives_in_its_own_world(self):
        wait_for("the status page's report", lambda: any(r.startswith("page sees") for r in self.site.reports()))
        self.assertIn("page sees bridge: undefined, handler: undefined", self.site.reports())
        self.app.eval("bridge", REPORT + "report('bridge world sees: ' + typeof window.__zevoBridge);")
        wait_for("the bridge world's report", lambda: "bridge world sees: object" in self.site.reports())

    def test_6_main_view_never_leaves_the_app(self):
        self.app.eval("main", "location.href = 'https://example.test/away'; window.open('https://example.test/popup');")
        self.assertEqual(self.app.call("window_mode", {"mode": "login", "animate": False}), ("ok", None))
        self.assertEqual([o for o in self.app.opened() if "example.test" in o[1]], [])

    def top_windows(self):
        """The ids of the display's top-level windows that are on screen."""
        out = subprocess.run(["xwininfo", "-display", self.app.display, "-root", "-children"],
                             capture_output=True, text=True, check=True).stdout
        ids = [line.split()[0] for line in out.splitlines() if line.strip().startswith("0x")]
        return {i for i in ids if "IsViewable" in subprocess.run(
            ["xwininfo", "-display", self.app.display, "-id", i], capture_output=True, text=True).stdout}

    def test_7_the_look_hands_the_page_no_gesture(self):
        windows = self.top_windows()
        self.show("topup")
        wait_for("site-loaded", lambda: '{"path":"/wallet"}' in self.event_lines("site-loaded"))
        self.site.pages["/start-look"] = ("text/plain", "")
        tries = lambda: [r for r in self.site.reports() if r.split(" ", 1)[0] in ("hook", "look", "route")]  # noqa: E731
        wait_for("the try after the route", lambda: any(r.startswith("route ") for r in tries()))
        # The same page in another look: only the look changes.
        kind, answer = self.app.call("site_show", {"page": "topup", "x": 0, "y": 120, "w": 400, "h": 400,
                                                   "theme": "light", "reload": False, "look": {"pri": "#102030"}})
        self.assertEqual((kind, answer), ("ok", None))
        # The look arrives, where a hook the page put in place would have run three times.
        wait_for("the new look", lambda: any(r.startswith("look light ") for r in tries())
                 or sum(r.startswith("hook ") for r in tries()) >= 3)
        self.assertEqual([r for r in tries() if not r.endswith(" active=false copies=0")], [])
        self.assertEqual([r for r in tries() if r.startswith("hook ")], [])
        self.assertEqual([r for r in self.site.reports() if r.startswith("fullscreen")], [])
        self.assertEqual(self.top_windows() - windows, set())

    def test_8_typing_into_a_field_opens_nothing(self):
        self.site.pages["/keys"] = ("text/html", TYPING.replace("@REPORT@", REPORT))
        self.show("keys", reload=True)
        wait_for("the field", lambda: any(r.startswith("link after ") for r in self.site.reports()))
        self.app.write("keys.txt", "abcdef")
        wait_for("the typed text", lambda: "typed abcdef" in self.site.reports())
        # A click after the keys opens its link: the keys' tries were handled before it.
        self.click_link("after")
        wait_for("the clicked link", lambda: ("1", "https://docs.test/typed") in self.app.opened())
        self.assertEqual([o for o in self.app.opened() if "evil.test/key" in o[1]], [])


class Downloads(unittest.TestCase):
    def saved(self, root):
        """Files below root that a download wrote: by the names the pages chose or by the payload."""
        found = []
        for folder, _, names in os.walk(root):
            for name in names:
                path = os.path.join(folder, name)
                if not stat.S_ISREG(os.lstat(path).st_mode):
                    continue
                with open(path, "rb") as f:
                    head = f.read(1 << 16)
                if "zevo-dl" in name or b"zevo-dl-payload" in head:
                    found.append(path)
        return found

    def test_no_view_saves_a_file(self):
        page = ("text/html", SAVING.replace("@REPORT@", REPORT))
        site = FakeSite({"/sign-in": page, "/api/status": page, "/payload": ("text/plain", PAYLOAD)} | {
            f"/attach-{where}": ("text/plain", PAYLOAD, {"Content-Disposition": f'attachment; filename="zevo-dl-{where}.txt"'})
            for where in ("signin", "apistatus")})
        self.addCleanup(site.close)
        xvfb = Xvfb()
        self.addCleanup(xvfb.close)
        app = Desktop(APP, xvfb, {"ZEVO_DEV_SITE_ORIGIN": site.origin})
        self.addCleanup(app.close)
        app.window_id()
        self.assertEqual(app.call("site_show", {"page": "login", "x": 0, "y": 120, "w": 400, "h": 400,
                                                "theme": "dark", "reload": False, "look": None}), ("ok", None))
        wait_for("both views' tries", lambda: {"tried signin", "tried apistatus"} <= set(site.reports()))
        # The app may stop a link's download before WebKit asks for it, but a
        # page that goes to an attachment is answered before it is ignored.
        wait_for("both attachments", lambda: {"/attach-signin", "/attach-apistatus"} <= set(site.requests))
        # Nothing marks the end of a refused download; one that goes through is on disk at once.
        end = time.monotonic() + 3
        while time.monotonic() < end and not self.saved(app.tmp):
            time.sleep(0.1)
        self.assertEqual(self.saved(app.tmp), [])


class Demo(unittest.TestCase):
    def test_no_bridge_view_in_demo_mode(self):
        site = FakeSite({"/api/status": ("text/html", STATUS)})
        self.addCleanup(site.close)
        xvfb = Xvfb()
        self.addCleanup(xvfb.close)
        app = Desktop(APP, xvfb, {"ZEVO_DEV_SITE_ORIGIN": site.origin, "ZEVO_DEV_DEMO": "1"})
        self.addCleanup(app.close)
        app.window_id()
        kind, balance = app.call("account_balance")
        self.assertEqual(kind, "ok")
        self.assertEqual(balance["quota"], 7100000)
        app.eval("bridge", REPORT + "report('bridge alive');")
        self.assertEqual(app.call("window_mode", {"mode": "login", "animate": False}), ("ok", None))
        self.assertEqual(site.requests, [])


if __name__ == "__main__":
    unittest.main(verbosity=2)
