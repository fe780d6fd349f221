"""Answers that go long after their question, in the real app under Xvfb.
WebKit keeps the script values of the messages views post in a shared
context that it drops after 10 s without a message, making a new one for
the next. An answer held past that (a bridge call on a site that does not
answer, the site page's held ask for its look) must lean on neither: the app
died as such an answer went. A wait for an answer ends as soon as the app
does, and says so."""
import contextlib
import json
import os
import random
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from desktop import WAIT, Desktop, Xvfb, wait_for  # noqa: E402
from desktop_session_test import FakeSite as BridgeSite  # noqa: E402
from fake_site import FakeSite  # noqa: E402

APP = os.environ.get("ZEVO_APP")
# Seconds without a message: past WebKit's idle limit for its shared context.
# The quiet itself is what is tried, so here a time is the condition.
QUIET = 15
# An unreachable site makes a bridge call wait 25 s for the page before it answers.
SLOW = 180
# Cycles of a bridge call whose answer the site holds for HELD seconds, quiet
# and a quick question: answers made in the context of their question crashed
# the app in most runs of 25.
CYCLES = 25
HELD = 15
BALANCE = ("account_balance", {})
# Bridge-backed commands that wait for the unreachable site, and quick ones.
WAITING = [BALANCE, ("setup_models", {"group": "default"}), ("service_status", {})]
QUICK = [("app_location", {}), ("codex_status", {}), ("line_probe", {}), ("list_models", {}),
         ("rules_info", {}), ("key_tails", {})]

REPORT = "const report = (what) => fetch('/report?' + encodeURIComponent(what));"

# A sign-in page that reports the look the app's site script gave it before
# this script ran, and each look after.
LOOK = f"""<!doctype html><html><body><h1>sign in</h1><script>
{REPORT}
const reportLook = () => report('look ' + document.documentElement.className);
reportLook();
new MutationObserver(reportLook)
  .observe(document.documentElement, {{attributes: true, attributeFilter: ['class']}});
</script></body></html>"""


def seeded():
    """A random source whose seed is printed, and taken from ZEVO_LATE_SEED when set."""
    seed = int(os.environ.get("ZEVO_LATE_SEED", time.time_ns() % 100000))
    print(f"ZEVO_LATE_SEED={seed}", flush=True)
    return random.Random(seed)


class Quiet:
    def open_app(self, site=None):
        """The app under its own Xvfb, on site when given (its state set up
        already, as the app starts with it); all closed after the test."""
        env = {}
        if site:
            self.site = site
            env["ZEVO_DEV_SITE_ORIGIN"] = site.origin
        self.xvfb = Xvfb()
        self.addCleanup(self.xvfb.close)
        self.app = Desktop(APP, self.xvfb, env)
        self.addCleanup(self.app.close)
        self.app.window_id()

    def alive(self):
        code = self.app.proc.poll()
        if code is not None:
            self.fail(f"the app ended with {code}:\n{self.app.app_log()[-3000:]}")

    def wait(self, what, check, timeout=WAIT):
        """wait_for that ends when the app does, and then reports its end."""
        value = wait_for(what, lambda: check() or self.app.proc.poll() is not None, timeout)
        self.alive()
        return value

    @contextlib.contextmanager
    def reporting_an_end(self):
        """A step that times out because the app ended reports the end."""
        try:
            yield
        except AssertionError:
            self.alive()
            raise

    def start(self, *commands):
        """Invokes the commands, (name, args) each, from the main page in one
        script, without waiting; their answers land in ui.log under the tags
        it returns."""
        tags = [f"late{time.monotonic_ns()}-{i}" for i in range(len(commands))]
        calls = json.dumps([[tag, name, args] for tag, (name, args) in zip(tags, commands)])
        with self.reporting_an_end():
            self.app.value(f"""(() => {{
              const h = window.__zevoHost;
              for (const [tag, name, args] of {calls}) {{
                h.invoke(name, args).then((v) => 'ok ' + JSON.stringify(v), (e) => 'err ' + String(e))
                  .then((line) => h.invoke('dev_log', {{ text: tag + ' ' + line }}));
              }}
              return true;
            }})()""")
        return tags

    def late(self, tag):
        return self.wait("the late answer", lambda: self.app.answer(tag), SLOW)

    def still_answers(self):
        self.alive()
        tag = self.app.start_call("app_location")
        kind, _ = self.wait("the answer of app_location", lambda: self.app.answer(tag))
        self.assertEqual(kind, "ok")


class LateAnswers(Quiet, unittest.TestCase):
    """The site is a closed port: bridge-backed commands answer "offline" late."""

    def setUp(self):
        self.open_app()

    def test_an_answer_after_quiet(self):
        started = time.monotonic()
        [tag] = self.start(BALANCE)
        self.assertEqual(self.late(tag), ("err", "offline"))
        self.assertGreater(time.monotonic() - started, QUIET)
        self.still_answers()

    def test_late_answers_among_quick_questions_at_random(self):
        # Which answer goes last, and beside which context, varies: the landed
        # fault crashed the app in about one run of three of this on a busy machine.
        pick = seeded()
        slow = []
        for _ in range(6):
            slow += self.start(*(pick.choice(WAITING) for _ in range(3)))
            for _ in range(pick.randint(0, 3)):
                self.start(*(pick.choice(QUICK) for _ in range(pick.randint(1, 5))))
            time.sleep(pick.uniform(9, 14))  # around WebKit's idle limit
            self.alive()
            self.start(*(pick.choice(QUICK) for _ in range(pick.randint(1, 8))))
            time.sleep(pick.uniform(0, 4))
        for tag in slow:
            self.late(tag)
        self.still_answers()


class HeldBridgeAnswers(Quiet, unittest.TestCase):
    """The site holds every account request for 15 s: the overview's answer
    goes after WebKit has dropped the context of its question and a quick
    question has made a new one."""

    def setUp(self):
        site = BridgeSite()
        self.addCleanup(site.close)
        site.state(grantSession=True, apiDelayMs=HELD * 1000)
        self.open_app(site)

    def test_held_answers_after_a_quick_question_in_a_new_context(self):
        pick = seeded()
        for _ in range(CYCLES):
            [tag] = self.start(("account_overview", {}))
            time.sleep(pick.uniform(11, 12.5))  # past WebKit's idle limit, before the site answers
            self.alive()
            self.start(pick.choice(QUICK))
            kind, overview = self.late(tag)
            self.assertEqual(kind, "ok", overview)
            self.assertTrue(overview["logged_in"])  # from the held requests
        self.still_answers()


class HeldLook(Quiet, unittest.TestCase):
    """The site page's ask for its look waits in the app until the look changes."""

    def setUp(self):
        site = FakeSite({"/sign-in": ("text/html", LOOK)})
        self.addCleanup(site.close)
        self.open_app(site)
        # In its failed state the login window leaves the site view to the test.
        self.app.value("document.getElementById('lw').dataset.s = 'fail'")

    def show(self, theme):
        with self.reporting_an_end():
            self.assertEqual(self.app.call("site_show", {"page": "login", "x": 0, "y": 120, "w": 400, "h": 400,
                                                         "theme": theme, "reload": False, "look": None}), ("ok", None))

    def look(self, theme):
        """Waits until the page's latest look is theme."""
        def latest():
            looks = [r for r in self.site.reports() if r.startswith("look ")]
            return looks and theme in looks[-1].split()
        self.wait(f"the {theme} look", latest)

    def test_a_look_held_through_quiet(self):
        self.show("dark")
        self.look("dark")
        time.sleep(QUIET)
        self.alive()
        self.show("light")
        self.look("light")
        self.still_answers()


if __name__ == "__main__":
    unittest.main(verbosity=2)
