"""Smoke test of the desktop app: real window, page, commands and automation under Xvfb."""
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from desktop import Desktop, Xvfb, png_size, wait_for  # noqa: E402

APP = os.environ.get("ZEVO_APP")


class MainWindow(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        # Class clean-ups run even when this fails part way; tearDownClass would not.
        cls.xvfb = Xvfb()
        cls.addClassCleanup(cls.xvfb.close)
        cls.app = Desktop(APP, cls.xvfb)
        cls.addClassCleanup(cls.app.close)

    def size_after(self, script, width, height):
        self.app.eval("main", script)
        return wait_for(f"{width}x{height}", lambda: (g := self.app.geometry())["width"] == width
                        and g["height"] == height and g)

    def test_1_page_reports_ready_and_window_shows_at_login_size(self):
        self.app.window_id()  # written when the page invokes ui_ready through __zevoHost
        geometry = wait_for("a viewable window", lambda: (g := self.app.geometry())["map"] == "IsViewable" and g)
        self.assertEqual(geometry["title"], "Zevo API")
        self.assertEqual((geometry["width"], geometry["height"]), (400, 560))
        self.assertEqual(os.stat(self.app.path("window-id.txt")).st_mode & 0o777, 0o600)

    def test_2_snapshot_is_a_png_of_the_real_window(self):
        self.app.geometry()
        done, _ = self.app.snap("first shot/..")
        self.assertEqual(done, "firstshot true")
        png = os.path.join(self.app.shots, "firstshot.png")
        self.assertEqual(png_size(png), (400, 560))
        self.assertEqual(os.stat(png).st_mode & 0o777, 0o600)
        self.assertFalse(os.path.exists(self.app.path("snap.txt")))

    def test_3_modes_keep_the_centre_and_a_wrong_mode_changes_nothing(self):
        self.app.window_id()
        login = self.size_after("window.__zevoHost.invoke('window_mode', {mode: 'login', animate: false})", 400, 560)
        big = self.size_after("window.__zevoHost.invoke('window_mode', {mode: 'main', animate: true})", 1100, 720)
        centre = lambda g: (g["x"] + g["width"] // 2, g["y"] + g["height"] // 2)
        self.assertEqual(centre(big), centre(login))
        self.assertGreaterEqual(big["x"], 0)
        self.assertLessEqual(big["x"] + big["width"], 1920)
        # A wrong mode first, then a marker change: the size must go straight from main to register.
        self.size_after("window.__zevoHost.invoke('window_mode', {mode: 'Main', animate: false})"
                        ".catch(() => window.__zevoHost.invoke('window_mode', {mode: 'register', animate: false}))",
                        400, 720)

    def test_4_recording_and_requests_that_clean_to_nothing(self):
        self.app.window_id()
        if os.path.exists(self.app.path("snap-done.txt")):
            os.remove(self.app.path("snap-done.txt"))
        self.app.write("snap.txt", " /../ ")
        wait_for("snap.txt to be taken", lambda: not os.path.exists(self.app.path("snap.txt")))
        self.app.write("rec.txt", "clip 0.5")
        done = wait_for("rec-done.txt", lambda: self.app.read("rec-done.txt"))
        name, frames = done.split()
        self.assertEqual(name, "clip")
        self.assertGreater(int(frames), 0)
        with open(os.path.join(self.app.shots, "clip", "frames.txt")) as f:
            lines = f.read().splitlines()
        self.assertTrue(lines and lines[0].endswith(" 00001.jpg"), lines[:1])
        self.assertLess(float(lines[0].split()[0]), 1.0)
        self.assertLessEqual(float(lines[-1].split()[0]), 1.0)  # 0.5 s is raised to 1 s
        self.assertIsNone(self.app.read("snap-done.txt"))

    def test_5_this_machine_fetches_no_codex_desktop_app(self):
        """The Codex desktop package is built for Apple-silicon Macs: Linux refuses it before any byte."""
        self.app.window_id()
        kind, boot = self.app.call("boot")
        self.assertEqual((kind, boot["codex_cpu_ok"]), ("ok", False))
        self.assertEqual(self.app.call("download_codex"), ("err", "unsupported_cpu"))
        self.assertFalse(os.path.exists(os.path.join(self.app.data, "cache", "Codex.dmg.from")))


if __name__ == "__main__":
    unittest.main(verbosity=2)
