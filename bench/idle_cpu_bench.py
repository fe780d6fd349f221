#!/usr/bin/env python3
"""Idle CPU of the app at rest under Xvfb: signed out (the login window over
the local fake site's sign-in page) and in demo mode with the line-status dot
"ok". Reads utime+stime in /proc of the app and its WebKit children over an
idle minute and prints CPU-seconds per idle minute.

    bench/idle_cpu_bench.py build/zevo-api-desktop [seconds]
"""
import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from desktop import Desktop, Xvfb, wait_for  # noqa: E402
from desktop_session_test import FakeSite  # noqa: E402

TICK = os.sysconf("SC_CLK_TCK")
SIGN_IN = "<!doctype html><html><body><main><h1>登录</h1><form><input name=user></form></main></body></html>"


def family(pid):
    """The process and its descendants, through /proc/<pid>/task/*/children."""
    out, todo = [], [pid]
    while todo:
        p = todo.pop()
        out.append(p)
        try:
            for task in os.listdir(f"/proc/{p}/task"):
                with open(f"/proc/{p}/task/{task}/children") as f:
                    todo += [int(c) for c in f.read().split()]
        except (FileNotFoundError, ProcessLookupError):
            pass
    return out


def cpu_seconds(pid):
    total = 0
    for p in family(pid):
        try:
            with open(f"/proc/{p}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except (FileNotFoundError, ProcessLookupError):
            continue
        total += int(fields[11]) + int(fields[12])  # utime, stime
    return total / TICK


def idle_minute(app, seconds):
    before = cpu_seconds(app.proc.pid)
    time.sleep(seconds)
    return (cpu_seconds(app.proc.pid) - before) * 60 / seconds


def measure(app_path, env, ready, seconds):
    xvfb = Xvfb()
    app = Desktop(app_path, xvfb, env)
    try:
        app.window_id()
        wait_for("the state to measure", lambda: app.value(ready), 90)
        time.sleep(10)  # first-entry animations and a status change's breaths end
        return idle_minute(app, seconds), len(family(app.proc.pid))
    finally:
        app.close()
        xvfb.close()


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    app_path, seconds = sys.argv[1], float(sys.argv[2]) if len(sys.argv) > 2 else 60.0
    site = FakeSite()
    try:
        site.state(pages={"/sign-in": SIGN_IN})
        out, n_out = measure(app_path, {"ZEVO_DEV_SITE_ORIGIN": site.origin},
                             "document.getElementById('lw').dataset.s === 'shown'", seconds)
    finally:
        site.close()
    demo, n_demo = measure(app_path, {"ZEVO_DEV_DEMO": "1"},
                           "document.body.dataset.win === 'main' && document.getElementById('line').dataset.k === 'ok'", seconds)
    print(f"idle CPU over {seconds:.0f} s, app and its WebKit processes, CPU-seconds per idle minute")
    print(f"  signed out (login window, {n_out} processes):      {out:.2f}")
    print(f"  demo mode, status dot ok ({n_demo} processes):     {demo:.2f}")
    print(f"  demo / signed out: {demo / out:.1f}x" if out > 0 else "  demo / signed out: -")
    print(f"  target under 1 CPU-second per idle minute in demo mode: {'met' if demo < 1 else 'NOT met'}")


if __name__ == "__main__":
    main()
