"""The move into Applications with the real app: the copy in Downloads moves itself into the home's
Applications folder, starts the moved copy with --moved-from and quits; the moved copy puts the old one into the
desktop's Trash."""
import ctypes
import os
import shutil
import signal
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from desktop import Desktop, Xvfb, wait_for  # noqa: E402

APP = os.environ.get("ZEVO_APP")
PROGRAM = "Contents/MacOS/zevo-api-desktop"
INFO = ('<?xml version="1.0" encoding="UTF-8"?>\n<plist version="1.0"><dict>'
        "<key>CFBundleIdentifier</key><string>com.zevoapi.desktop</string></dict></plist>\n")


def bundle_in_downloads(home):
    bundle = os.path.join(home, "Downloads", "Zevo API.app")
    os.makedirs(os.path.join(bundle, "Contents", "MacOS"))
    with open(os.path.join(bundle, "Contents", "Info.plist"), "w") as f:
        f.write(INFO)
    shutil.copy2(APP, os.path.join(bundle, PROGRAM))
    return os.path.join(bundle, PROGRAM)


# The moved copy outlives the old one that started it; as a subreaper this test
# inherits it, so it finds it among its own descendants and looks at no other process.
ctypes.CDLL(None, use_errno=True).prctl(36, 1, 0, 0, 0)  # PR_SET_CHILD_SUBREAPER


def descendants(pid):
    found = []
    try:
        tasks = os.listdir(f"/proc/{pid}/task")
    except OSError:
        return found
    for tid in tasks:
        try:
            with open(f"/proc/{pid}/task/{tid}/children") as f:
                children = [int(c) for c in f.read().split()]
        except OSError:
            continue
        for child in children:
            found += [child] + descendants(child)
    return found


def processes_of(program):
    """This test's own processes whose program is that file."""
    pids = []
    for pid in descendants(os.getpid()):
        try:
            if os.readlink(f"/proc/{pid}/exe") == program:
                pids.append(pid)
        except OSError:
            pass
    return pids


class MoveIntoApplications(unittest.TestCase):
    def setUp(self):
        self.xvfb = Xvfb()
        self.app = Desktop(APP, self.xvfb, prepare=bundle_in_downloads)
        self.moved = os.path.join(self.app.home, "Applications", "Zevo API.app")

    def tearDown(self):
        for pid in processes_of(os.path.join(self.moved, PROGRAM)):
            os.kill(pid, signal.SIGTERM)
        self.app.close()
        self.xvfb.close()

    def test_moved_copy_takes_over_and_trashes_the_old_one(self):
        home = self.app.home
        old = os.path.join(home, "Downloads", "Zevo API.app")
        self.app.window_id()
        kind, where = self.app.call("app_location")
        self.assertEqual((kind, where), ("ok", {"where": "downloads", "path": old, "needs_move": True}))

        # The old copy quits 0.4 s after answering; on a loaded machine that can come before the
        # page has passed the answer on to the log, so the answer is checked when it made it there.
        tag = self.app.start_call("move_to_applications")
        self.assertEqual(self.app.proc.wait(30), 0, "the old copy ends through its normal exit")
        answer = self.app.answer(tag)
        if answer is not None:
            self.assertEqual(answer, ("ok", {"moved": True, "path": self.moved}))

        running = wait_for("the moved copy", lambda: processes_of(os.path.join(self.moved, PROGRAM)))
        with open(f"/proc/{running[0]}/cmdline", "rb") as f:
            self.assertEqual(f.read().split(b"\0")[1:3], [b"--moved-from", old.encode()])
        trash = os.path.join(home, ".local/share/Trash/files")
        trashed = wait_for("the old copy in the Trash", lambda: os.path.isdir(trash) and os.listdir(trash))
        self.assertEqual(trashed, ["Zevo API.app"])
        self.assertFalse(os.path.exists(old))
        if shutil.which("dbus-run-session") and os.path.exists("/usr/libexec/gvfsd-trash"):
            env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": home,
                   "XDG_DATA_HOME": os.path.join(home, ".local/share")}
            listed = subprocess.run(["dbus-run-session", "--", "gio", "list", "trash://"], env=env,
                                    capture_output=True, text=True, timeout=60).stdout
            self.assertIn("Zevo API.app", listed.splitlines(), "the desktop's Trash shows it")
        self.assertEqual(os.listdir(os.path.join(home, "Applications")), ["Zevo API.app"])


if __name__ == "__main__":
    unittest.main()
