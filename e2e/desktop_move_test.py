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
        # Clean-ups run even when setUp fails part way; tearDown would not.
        self.xvfb = Xvfb()
        self.addCleanup(self.xvfb.close)
        self.app = Desktop(APP, self.xvfb, prepare=bundle_in_downloads)
        self.addCleanup(self.app.close)
        self.moved = os.path.join(self.app.home, "Applications", "Zevo API.app")
        self.addCleanup(self.end_moved_copy)

    def end_moved_copy(self):
        for pid in processes_of(os.path.join(self.moved, PROGRAM)):
            os.kill(pid, signal.SIGTERM)

    def move(self):
        """Moves the copy in Downloads into Applications; the moved copy, started with --moved-from, is running."""
        old = os.path.join(self.app.home, "Downloads", "Zevo API.app")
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

    def trash_list(self):
        """(name, original place) of what the desktop's Trash shows from this test's home, through its file
        service on a bus of this test's own; None without one. The Trash also lists the trash folders of
        every mounted disk, whose entries are none of this test's business."""
        if not (shutil.which("dbus-run-session") and os.path.exists("/usr/libexec/gvfsd-trash")):
            return None
        home = self.app.home
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": home,
               "XDG_DATA_HOME": os.path.join(home, ".local/share")}
        listed = subprocess.run(["dbus-run-session", "--", "gio", "trash", "--list"], env=env,
                                capture_output=True, text=True, timeout=60).stdout
        entries = (tuple(line.split("\t", 1)) for line in listed.splitlines() if "\t" in line)
        return sorted(e for e in entries if e[1].startswith(home + os.sep))

    def test_moved_copy_takes_over_and_trashes_the_old_one(self):
        home = self.app.home
        old = os.path.join(home, "Downloads", "Zevo API.app")
        self.move()
        trash = os.path.join(home, ".local/share/Trash/files")
        trashed = wait_for("the old copy in the Trash", lambda: os.path.isdir(trash) and os.listdir(trash))
        self.assertEqual(trashed, ["Zevo API.app"])
        self.assertFalse(os.path.exists(old))
        listed = self.trash_list()
        if listed is not None:
            self.assertEqual(listed, [("trash:///Zevo%20API.app", old)], "the desktop's Trash shows it")
        self.assertEqual(os.listdir(os.path.join(home, "Applications")), ["Zevo API.app"])

    def test_an_older_copy_in_applications_is_trashed_as_the_app_it_was(self):
        home = self.app.home
        older = os.path.join(home, "Applications", "Zevo API.app")
        os.makedirs(os.path.join(older, "Contents"))
        with open(os.path.join(older, "Contents", "Info.plist"), "w") as f:
            f.write(INFO)
        self.move()
        trash = os.path.join(home, ".local/share/Trash/files")
        wait_for("both old copies in the Trash", lambda: os.path.isdir(trash) and len(os.listdir(trash)) == 2)
        self.assertEqual(os.listdir(os.path.join(home, "Applications")), ["Zevo API.app"])
        self.assertTrue(os.path.isfile(os.path.join(self.moved, PROGRAM)))
        # Listed under the app's own name, and restored to its place in Applications.
        with open(os.path.join(home, ".local/share/Trash/info/Zevo API.app.trashinfo")) as f:
            self.assertIn("Path=" + older.replace(" ", "%20") + "\n", f.read())
        listed = self.trash_list()
        if listed is not None:
            self.assertIn(("trash:///Zevo%20API.app", older), listed, "the desktop's Trash shows it")
            self.assertEqual(len(listed), 2, listed)

if __name__ == "__main__":
    unittest.main()
