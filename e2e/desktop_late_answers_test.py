"""Answers that go long after their question, in the real app under Xvfb.
WebKit keeps the script values of the messages views post in a shared
context that it drops after 10 s without a message, making a new one for
the next. An answer held past that (a bridge call on a site that does not
answer, the site page's held ask for its look) must lean on neither: the app
died as such an answer went."""
import json
import os
import random
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from desktop import Desktop, Xvfb, wait_for  # noqa: E402
from fake_site import FakeSite  # noqa: E402

APP = os.environ.get("ZEVO_APP")
# Seconds without a message: past WebKit's idle limit for its shared context.
# The quiet itself is what is tried, so here a time is the condition.
QUIET = 15
# An unreachable site makes a bridge call wait 25 s for the page before it answers.
SLOW = 90
BALANCE = ("account_balance", {})
# Bridge-backed commands that wait for the unreachable site, and quick ones.
WAITING = [BALANCE, ("setup_models", {"group": "default"}), ("service_status", {})]
QUICK = [("app_location", {}), ("codex_status", {}), ("line_probe", {}), ("list_models", {}),
         ("rules_info", {}), ("key_tails", {})]

REPORT = "const report = (what) => fetch('/report?' + encodeURIComponent(what));"

# A sign-in page that reports each look the app's site script gives it.
LOOK = f"""<!doctype html><html><body><h1>sign in</h1><script>
{REPORT}
new MutationObserver(() => report('look ' + document.documentElement.className))
  .observe(document.documentElement, {{attributes: true, attributeFilter: ['class']}});
</script></body></html>"""


class Quiet:
    def alive(self):
        code = self.app.proc.poll()
        if code is not None:
            self.fail(f"the app ended with {code}:\n{self.app.app_log()[-3000:]}")

    def still_answers(self):
        self.alive()
        kind, where = self.app.call("app_location")
        self.assertEqual(kind, "ok")
        self.alive()


class LateAnswers(Quiet, unittest.TestCase):
    """The site is a closed port: bridge-backed commands answer "offline" late."""

    def setUp(self):
        self.xvfb = Xvfb()
        self.app = Desktop(APP, self.xvfb)
        self.app.window_id()

    def tearDown(self):
        self.app.close()
        self.xvfb.close()

    def start(self, *commands):
        """Invokes the commands, (name, args) each, from the main page in one
        script, without waiting; their answers land in ui.log under the tags
        it returns."""
        tags = [f"late{time.monotonic_ns()}-{i}" for i in range(len(commands))]
        calls = json.dumps([[tag, name, args] for tag, (name, args) in zip(tags, commands)])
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
        return wait_for("the late answer", lambda: self.app.answer(tag), SLOW)

    def test_an_answer_after_quiet(self):
        started = time.monotonic()
        [tag] = self.start(BALANCE)
        self.assertEqual(self.late(tag), ("err", "offline"))
        self.assertGreater(time.monotonic() - started, QUIET)
        self.still_answers()

    def test_late_answers_among_quick_questions_at_random(self):
        # Which answer goes last, and beside which context, varies: the landed
        # fault crashed the app in about one run of three of this on a busy machine.
        seed = int(os.environ.get("ZEVO_LATE_SEED", time.time_ns() % 100000))
        print(f"ZEVO_LATE_SEED={seed}", flush=True)
        pick = random.Random(seed)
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

class HeldLook(Quiet, unittest.TestCase):
    """The site page's ask for its look waits in the app until the look changes."""

    def setUp(self):
        self.site = FakeSite({"/sign-in": ("text/html", LOOK)})
        self.xvfb = Xvfb()
        self.app = Desktop(APP, self.xvfb, {"ZEVO_DEV_SITE_ORIGIN": self.site.origin})
        self.app.window_id()
        # In its failed state the login window leaves the site view to the test.
        self.app.value("document.getElementById('lw').dataset.s = 'fail'")

    def tearDown(self):
        self.app.close()
        self.xvfb.close()
        self.site.close()

    def show(self, theme):
        self.assertEqual(self.app.call("site_show", {"page": "login", "x": 0, "y": 120, "w": 400, "h": 400,
                                                     "theme": theme, "reload": False, "look": None}), ("ok", None))

    def test_a_look_held_through_quiet(self):
        self.show("dark")
        wait_for("the dark look", lambda: any(r.startswith("look ") and "dark" in r for r in self.site.reports()))
        time.sleep(QUIET)
        self.alive()
        self.show("light")
        wait_for("the light look", lambda: any(r.startswith("look ") and "light" in r for r in self.site.reports()))
        self.still_answers()


if __name__ == "__main__":
    unittest.main(verbosity=2)
