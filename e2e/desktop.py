"""Drives the real app under a private Xvfb through its developer automation files."""
import contextlib
import json
import os
import select
import shutil
import signal
import struct
import subprocess
import tempfile
import time

WAIT = 60  # seconds any single condition may take on a loaded machine


def wait_for(what, check, timeout=WAIT):
    end = time.monotonic() + timeout
    while True:
        value = check()
        if value:
            return value
        if time.monotonic() > end:
            raise AssertionError(f"timed out waiting for {what}")
        time.sleep(0.1)


def process_stats():
    """(pid, name, state, parent, group) of every process now running."""
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                stat = f.read()
        except OSError:
            continue
        fields = stat[stat.rindex(")") + 2:].split()
        yield int(entry), stat[stat.index("(") + 1:stat.rindex(")")], fields[0], int(fields[1]), int(fields[2])


def group_alive(group):
    """Whether a process other than a zombie is in the process group."""
    return any(g == group and state != "Z" for _, _, state, _, g in process_stats())


class Xvfb:
    """An X server on a display number it picks itself, ended on close. Xvfb
    chooses under its own lock (-displayfd), so tests started at once never
    share a display, and none loses its display when another one ends."""

    def __init__(self):
        read_end, write_end = os.pipe()
        proc = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1920x1080x24",
                                 "-nolisten", "tcp"],
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, pass_fds=(write_end,))
        os.close(write_end)
        text = b""
        try:
            end = time.monotonic() + 20
            while not text.endswith(b"\n") and time.monotonic() < end:
                ready, _, _ = select.select([read_end], [], [], max(0, end - time.monotonic()))
                chunk = os.read(read_end, 16) if ready else b""
                if not chunk:
                    break
                text += chunk
        finally:
            os.close(read_end)
        if not text.strip().isdigit() or proc.poll() is not None:
            proc.kill()
            proc.wait()
            raise RuntimeError("Xvfb did not start")
        self.proc, self.display = proc, f":{text.strip().decode()}"

    def close(self):
        self.proc.terminate()
        self.proc.wait()


class Desktop:
    """The app started with developer mode on temporary folders."""

    def __init__(self, app, xvfb, extra_env=None, prepare=None):
        """prepare(home), when given, sets up the home folder and answers the program to start."""
        self.tmp = tempfile.mkdtemp(prefix="zevo-e2e-")
        try:
            self._start(app, xvfb, extra_env, prepare)
        except BaseException:
            # No app runs: its folder is all there is to remove.
            shutil.rmtree(self.tmp, ignore_errors=True)
            raise

    def _start(self, app, xvfb, extra_env, prepare):
        self.dev = os.path.join(self.tmp, "dev")
        self.shots = os.path.join(self.tmp, "shots")
        self.data = os.path.join(self.tmp, "data")
        home = os.path.join(self.tmp, "home")
        for d in (self.dev, self.shots, self.data, home):
            os.makedirs(d, mode=0o700)
        self.home = home
        if prepare:
            app = prepare(home)
        env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "HOME": home,
            "XDG_CACHE_HOME": os.path.join(home, ".cache"),
            "XDG_CONFIG_HOME": os.path.join(home, ".config"),
            "XDG_DATA_HOME": os.path.join(home, ".local/share"),
            "DISPLAY": xvfb.display,
            "NO_AT_BRIDGE": "1",
            "ZEVO_DEV": "1",
            "ZEVO_DEV_DIR": self.dev,
            "ZEVO_DATA_DIR": self.data,
            # Only programs under this run's folder count as running apps.
            "ZEVO_PROCESS_ROOT": self.tmp,
            # The app's own background checks (rules, updates) must not reach
            # outside hosts: everything but loopback goes to a refusing proxy.
            "http_proxy": "http://127.0.0.1:9",
            "https_proxy": "http://127.0.0.1:9",
            "HTTPS_PROXY": "http://127.0.0.1:9",
            "no_proxy": "127.0.0.1,localhost",
            # The site and bridge views stay on this machine: a closed local port
            # unless the test runs a fake site.
            "ZEVO_DEV_SITE_ORIGIN": "http://127.0.0.1:9",
        }
        env.update(extra_env or {})
        self.opened_log = os.path.join(self.tmp, "opened.txt")
        self._install_fake_browser(env)
        self.display = xvfb.display
        self.log = open(os.path.join(self.tmp, "app.log"), "wb")
        # A process group of its own: WebKit's helpers join it, so close() can
        # tell when the last of them is gone.
        self.proc = subprocess.Popen([app], env=env, stdout=self.log, stderr=subprocess.STDOUT, process_group=0)
        self.ui_log_lines = 0

    def _install_fake_browser(self, env):
        """The desktop's default handler for web and mail links: a script that logs its arguments."""
        script = os.path.join(self.tmp, "fake-browser")
        with open(script, "w") as f:
            f.write('#!/bin/sh\nprintf \'%s|%s\\n\' "$#" "$1" >> "$ZEVO_E2E_OPENED"\n')
        os.chmod(script, 0o700)
        apps = os.path.join(env["XDG_DATA_HOME"], "applications")
        os.makedirs(apps, mode=0o700)
        os.makedirs(env["XDG_CONFIG_HOME"], mode=0o700)
        # Web links, mail links and local web pages (the payment page).
        types = [f"x-scheme-handler/{s}" for s in ("https", "http", "mailto")] + ["text/html"]
        with open(os.path.join(apps, "zevo-fake-browser.desktop"), "w") as f:
            f.write("[Desktop Entry]\nType=Application\nName=Fake Browser\nNoDisplay=true\n"
                    f"Exec={script} %u\nMimeType=" + "".join(f"{t};" for t in types) + "\n")
        with open(os.path.join(env["XDG_CONFIG_HOME"], "mimeapps.list"), "w") as f:
            f.write("[Default Applications]\n" + "".join(f"{t}=zevo-fake-browser.desktop\n" for t in types))
        env["ZEVO_E2E_OPENED"] = self.opened_log

    def opened(self):
        """What the fake browser was asked to open, as (argument count, first argument) pairs."""
        try:
            with open(self.opened_log, encoding="utf-8") as f:
                return [tuple(line.rstrip("\n").split("|", 1)) for line in f]
        except FileNotFoundError:
            return []

    def close(self):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(20)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self._wait_for_the_group()
        self.log.close()
        if os.environ.get("ZEVO_E2E_KEEP"):
            print("kept", self.tmp)
        else:
            shutil.rmtree(self.tmp, ignore_errors=True)

    def _wait_for_the_group(self):
        """WebKit's helpers outlive the app for a moment and write into its home
        folder until they go; those still there after WAIT are killed."""
        end = time.monotonic() + WAIT
        while group_alive(self.proc.pid) and time.monotonic() < end:
            time.sleep(0.05)
        if group_alive(self.proc.pid):
            try:
                os.killpg(self.proc.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            wait_for("the app's helpers to end", lambda: not group_alive(self.proc.pid))

    def app_log(self):
        with open(os.path.join(self.tmp, "app.log"), "rb") as f:
            return f.read().decode("utf-8", "replace")

    def path(self, name):
        return os.path.join(self.dev, name)

    def read(self, name):
        try:
            with open(self.path(name), encoding="utf-8") as f:
                return f.read()
        except FileNotFoundError:
            return None

    def write(self, name, text):
        tmp = self.path(name + ".part")
        with open(tmp, "w", encoding="utf-8") as f:
            f.write(text)
        os.replace(tmp, self.path(name))

    def eval(self, label, script):
        """Runs a script in a view; each call gets a new modification time."""
        before = os.stat(self.path(f"eval-{label}.js")).st_mtime_ns if os.path.exists(self.path(f"eval-{label}.js")) else 0
        self.write(f"eval-{label}.js", script)
        while os.stat(self.path(f"eval-{label}.js")).st_mtime_ns == before:
            time.sleep(0.01)
            self.write(f"eval-{label}.js", script)

    def call(self, command, args=None):
        """Invokes a command from the main page; its answer lands in ui.log through dev_log."""
        tag = self.start_call(command, args)
        return self.answer(tag, wait_for(f"answer of {command}", lambda: self._ui_log_line(tag)))

    def start_call(self, command, args=None):
        """Invokes a command without waiting; answer(tag) reads its answer once it is logged."""
        tag = f"r{time.monotonic_ns()}"
        script = (
            "(async () => { const h = window.__zevoHost; let line;"
            f" try {{ line = 'ok ' + JSON.stringify(await h.invoke({json.dumps(command)}, {json.dumps(args or {})})); }}"
            " catch (e) { line = 'err ' + String(e); }"
            f" await h.invoke('dev_log', {{ text: {json.dumps(tag)} + ' ' + line }}); }})();"
        )
        self.eval("main", script)
        return tag

    def answer(self, tag, line=None):
        """(kind, value) of a started call, or None while its answer is not logged."""
        line = line or self._ui_log_line(tag)
        if not line:
            return None
        kind, _, rest = line.partition(" ")
        return (kind, json.loads(rest) if kind == "ok" else rest)

    def value(self, expression):
        """The JSON value of an expression (awaited) in the main page. Actions in the
        main page go through here too: a script written before the app read the
        last one would replace it unread."""
        tag = f"v{time.monotonic_ns()}"
        self.eval("main", "(async () => { let line;"
                  f" try {{ line = 'ok ' + JSON.stringify(await ({expression})); }} catch (e) {{ line = 'err ' + String(e); }}"
                  f" window.__zevoHost.invoke('dev_log', {{ text: {json.dumps(tag)} + ' ' + line }}); }})();")
        kind, _, rest = wait_for(f"the value of {expression}", lambda: self._ui_log_line(tag)).partition(" ")
        if kind != "ok":
            raise AssertionError(f"{expression}: {rest}")
        return json.loads(rest) if rest != "undefined" else None

    def _ui_log_line(self, tag):
        text = self.read("ui.log") or ""
        for line in text.splitlines():
            if f" {tag} " in line:
                return line.split(f" {tag} ", 1)[1]
        return None

    def window_id(self):
        return wait_for("window-id.txt", lambda: (self.read("window-id.txt") or "").strip())

    def geometry(self):
        out = subprocess.run(["xwininfo", "-display", self.display, "-id", self.window_id()],
                             capture_output=True, text=True, check=True).stdout
        info = {}
        for line in out.splitlines():
            line = line.strip()
            if line.startswith("xwininfo: Window id:"):
                info["title"] = line.split('"', 1)[1].rsplit('"', 1)[0] if '"' in line else ""
            for key, name in (("Absolute upper-left X:", "x"), ("Absolute upper-left Y:", "y"),
                              ("Width:", "width"), ("Height:", "height"), ("Map State:", "map")):
                if line.startswith(key):
                    value = line[len(key):].strip()
                    info[name] = int(value) if name != "map" else value
        return info

    def snap(self, name):
        try:
            os.remove(self.path("snap-done.txt"))
        except FileNotFoundError:
            pass
        self.write("snap.txt", name)
        done = wait_for("snap-done.txt", lambda: self.read("snap-done.txt"))
        return done, os.path.join(self.shots, name + ".png")



class CodexDesktop:
    """The app under its own Xvfb on a temporary Codex home that holds a
    config.toml; everything is removed on close."""

    def __init__(self, app, config):
        with contextlib.ExitStack() as undo:  # what was made, should a later step fail
            self.codex = tempfile.mkdtemp(prefix="zevo-e2e-codex-")
            undo.callback(shutil.rmtree, self.codex, ignore_errors=True)
            self.config_path = os.path.join(self.codex, "config.toml")
            self.write_config(config)
            self.xvfb = Xvfb()
            undo.callback(self.xvfb.close)
            self.app = Desktop(app, self.xvfb, {"ZEVO_CODEX_HOME": self.codex})
            undo.pop_all()

    def write_config(self, text):
        """Replaces config.toml in one step, as a tool writing it would."""
        with open(self.config_path + ".part", "w", encoding="utf-8") as f:
            f.write(text)
        os.replace(self.config_path + ".part", self.config_path)

    def read_config(self):
        with open(self.config_path, encoding="utf-8") as f:
            return f.read()

    def close(self):
        self.app.close()
        self.xvfb.close()
        shutil.rmtree(self.codex, ignore_errors=True)

def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    assert head[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
    return struct.unpack(">II", head[16:24])


def top_windows(display):
    """The ids of the display's top-level windows that are on screen."""
    out = subprocess.run(["xwininfo", "-display", display, "-root", "-children"],
                         capture_output=True, text=True, check=True).stdout
    ids = [line.split()[0] for line in out.splitlines() if line.strip().startswith("0x")]
    return {i for i in ids if "IsViewable" in subprocess.run(
        ["xwininfo", "-display", display, "-id", i], capture_output=True, text=True).stdout}
