"""The real app under Xvfb through minutes of steady use: Codex's config file
changes every half second while the page reads the Codex state and sets the
model after each change. Answers that WebKit frees with the wrong heap crash
the app only after a few minutes of such activity, never in a short run."""
import os
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from desktop import CodexDesktop, wait_for  # noqa: E402

APP = os.environ.get("ZEVO_APP")
# The landed fault took 100-130 s of this activity; twice that, and more.
SOAK_SECONDS = float(os.environ.get("ZEVO_SOAK_SECONDS", "300"))
CHANGE_EVERY = 0.5
CONFIG = ('# change {n}\nmodel = "gpt-5.{m}"\nmodel_provider = "zevo"\n\n[model_providers.zevo]\n'
          'name = "Zevo"\nbase_url = "https://api.example.invalid/v1"\nwire_api = "responses"\n')

# Installed once in the main page: every half second, as the page answers a
# change of the file, it reads the Codex state again and sets a model.
PAGE_LOOP = """
(() => {
  const h = window.__zevoHost;
  const soak = window.__soak = { rounds: 0, failed: 0, last: '' };
  let busy = false;
  setInterval(async () => {
    if (busy) return;
    busy = true;
    try {
      const state = await h.invoke('codex_status', {});
      await h.invoke('set_model', { model: 'gpt-5.' + (soak.rounds % 7) });
      await h.invoke('codex_status', {});
      soak.last = JSON.stringify(state).slice(0, 40);
      soak.rounds++;
    } catch (e) {
      soak.failed++;
      soak.last = String(e);
    }
    busy = false;
  }, 500);
  return true;
})()
"""


class Soak(unittest.TestCase):
    def setUp(self):
        self.changes = 0
        self.desktop = CodexDesktop(APP, self.config(0))
        self.addCleanup(self.desktop.close)
        self.app = self.desktop.app

    @staticmethod
    def config(n):
        return CONFIG.format(n=n, m=n % 5)

    def alive(self):
        code = self.app.proc.poll()
        if code is not None:
            tail = self.app.app_log()[-3000:]
            self.fail(f"the app ended with {code} after {self.changes} changes:\n{tail}")

    def test_minutes_of_file_changes_and_page_invokes_keep_the_app_up(self):
        self.app.window_id()
        # Through value(): a script written before the app read the last one
        # would replace it unread.
        self.assertTrue(self.app.value(PAGE_LOOP))
        wait_for("the page loop", lambda: (self.app.value("window.__soak") or {}).get("rounds", 0) > 0)
        end = time.monotonic() + SOAK_SECONDS
        next_change = time.monotonic()
        while time.monotonic() < end:
            self.alive()
            self.changes += 1
            self.desktop.write_config(self.config(self.changes))
            next_change += CHANGE_EVERY
            time.sleep(max(0.0, next_change - time.monotonic()))
        self.alive()
        # The page still gets its answers, and its rounds went through.
        before = self.app.value("window.__soak")
        self.assertGreater(before["rounds"], SOAK_SECONDS / 5, before)
        wait_for("more rounds", lambda: self.app.value("window.__soak")["rounds"] > before["rounds"])
        self.assertEqual(self.app.call("codex_status")[0], "ok")
        self.alive()

if __name__ == "__main__":
    unittest.main(verbosity=2)
