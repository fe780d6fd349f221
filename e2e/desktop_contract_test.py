"""The real host's answer to every command the page calls, in demo mode and in
developer mode against the local fake site. They are kept in e2e/ui/fixtures/
and the browser suite's mock host must answer in their shapes; this test asks
the real app again and fails when an answer's shape moved away from the kept
one. ZEVO_RECORD=1 writes the fixtures anew instead."""
import json
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from desktop import Desktop, Xvfb  # noqa: E402
from desktop_session_test import FakeSite  # noqa: E402

APP = os.environ.get("ZEVO_APP")
HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURES = os.path.join(HERE, "ui", "fixtures")

LOOK = {"pri": "rgb(28, 28, 30)", "priFg": "rgb(255, 255, 255)", "bg": "rgb(255, 255, 255)"}
KEY = {"name": "Contract", "group": "", "retry": False, "unlimited": True, "remain": 0, "expires": -1,
       "limit_on": False, "models": "", "ips": "", "count": 1}

# (name in the fixture, command, arguments), in the order they are asked;
# "command@case" names one more answer of the same command.
# Left out: pick_package (a modal file chooser waits for a person) and
# update_apply (restarts the app); the page's mock answers for them are not
# checked.
COMMON = [
    ("boot", "boot", {}),
    ("ui_ready", "ui_ready", {"mode": "login"}),
    ("window_mode", "window_mode", {"mode": "login", "animate": False}),
    ("site_show", "site_show", {"page": "login", "x": 0, "y": 120, "w": 400, "h": 400, "theme": "light",
                                "reload": False, "look": LOOK}),
    ("site_hide", "site_hide", {}),
    ("dev_log", "dev_log", {"text": "contract"}),
    ("session_check", "session_check", {}),
    ("update_state", "update_state", {}),
    ("update_check", "update_check", {}),
    ("rules_info", "rules_info", {}),
    ("account_overview", "account_overview", {}),
    ("account_balance", "account_balance", {}),
    ("announcements", "announcements", {}),
    ("codex_status", "codex_status", {}),
    ("cc_status", "cc_status", {}),
    ("cd_status", "cd_status", {}),
    ("diagnose_run", "diagnose_run", {"online": True}),
    ("diag_text", "diag_text", {}),
    ("line_probe", "line_probe", {}),
    ("app_location", "app_location", {}),
    ("codex_prefetch", "codex_prefetch", {}),
    ("backups_list", "backups_list", {}),
    ("backup_restore", "backup_restore", {"tool": "codex", "id": "none"}),
    ("codex_zh", "codex_zh", {}),
    ("codex_zh_set", "codex_zh_set", {"on": False}),
    ("official_login", "official_login", {"tool": "codex"}),
    ("restore_original", "restore_original", {}),
    ("cc_restore", "cc_restore", {}),
    ("cd_restore", "cd_restore", {}),
    ("key_tails", "key_tails", {}),
    ("market_load", "market_load", {}),
    ("service_status", "service_status", {"force": False}),
    ("setup_options", "setup_options", {"tool": None}),
    ("setup_models", "setup_models", {"group": "default", "tool": None}),
    ("cc_setup_run", "cc_setup_run", {"force": False, "group": None, "model": None}),
    ("cd_setup_run", "cd_setup_run", {"force": False, "group": None, "model": None}),
    ("codex_open", "codex_open", {}),
    ("codex_quit", "codex_quit", {}),
    ("cc_open", "cc_open", {}),
    ("cd_open", "cd_open", {"restart": False}),
    ("cc_open_terminal", "cc_open_terminal", {}),
    ("download_cancel", "download_cancel", {}),
    ("move_to_applications", "move_to_applications", {}),
    ("copy_text", "copy_text", {"text": "contract"}),
    ("open_external", "open_external", {"url": "https://zevoapi.com/"}),
    ("pan_open", "pan_open", {}),
] + [(f"doctor_check@{item}", "doctor_check", {"item": item, "online": True})
     for item in ("site", "account", "apps", "config", "keys")]


def account(op, args=None):
    return (f"account_call:{op}", "account_call", {"op": op, "args": args or {}})


# The account pages: only against the site (demo mode refuses them).
ACCOUNT = [
    account("user_groups"),
    account("models", {"group": ""}),
    account("key_create", KEY),
    account("keys_list"),
    ("key_copy", "key_copy", {"id": 101}),
    account("key_update", dict(KEY, id=101, name="Contract 2")),
    account("key_status", {"id": 101, "on": False}),
    account("key_delete", {"id": 101}),
    account("logs", {"p": 1, "size": 20, "model": "", "token": "", "start": 1700000000, "end": 1700090000}),
    account("topup_info"),
    account("topup_amount", {"amount": 10}),
    account("topup_list", {"p": 1, "size": 8}),
    ("topup_pay", "topup_pay", {"amount": 10, "method": "wxpay"}),
    account("topup_check", {"trade_no": "T1"}),
    account("redeem", {"key": "GOOD"}),
]

# Answers the happy path never shows: (the site's forced answers, calls).
CASES = [
    ({"GET /api/user/self": {"status": 429, "body": {"success": False}}},
     [("account_balance@busy", "account_balance", {}), ("account_overview@busy", "account_overview", {})]),
    ({}, [("logout", "logout", {}), ("session_check@signed_out", "session_check", {}),
          ("account_balance@signed_out", "account_balance", {}), ("account_overview@signed_out", "account_overview", {})]),
]

SITE_STATE = {
    "grantSession": True,
    "topupInfo": {"enable_online_topup": True, "amount_options": [10, 20], "discount": {"20": 0.95},
                  "pay_methods": [{"type": "alipay", "name": "支付宝"}, {"type": "wxpay", "name": "微信"}]},
    "logs": [{"id": 1, "created_at": 1700000100, "type": 2, "model_name": "gpt-5", "token_name": "Codex 助手",
              "group": "default", "prompt_tokens": 10, "completion_tokens": 5, "quota": 1000, "use_time": 2,
              "is_stream": True, "other": "{\"frt\": 800, \"model_ratio\": 1, \"completion_ratio\": 4, \"group_ratio\": 1}"}],
    "logTotal": 1,
    "topups": [{"id": 1, "create_time": 1700000000, "amount": 10, "money": 73, "payment_method": "alipay",
                "status": "success", "trade_no": "T1"}],
}


def shape(value):
    """The keys and types of an answer, without its values (lists by their first item)."""
    if isinstance(value, dict):
        return {k: shape(v) for k, v in sorted(value.items())}
    if isinstance(value, list):
        return [shape(value[0])] if value else []
    return type(value).__name__


def ask(app, calls):
    answers = {}
    for name, command, args in calls:
        kind, answer = app.call(command, args)
        answers[name] = {"ok": answer} if kind == "ok" else {"err": answer}
    return answers


class Contract(unittest.TestCase):
    def check(self, fixture, answers):
        path = os.path.join(FIXTURES, fixture)
        if os.environ.get("ZEVO_RECORD"):
            os.makedirs(FIXTURES, exist_ok=True)
            with open(path, "w", encoding="utf-8") as f:
                json.dump(answers, f, ensure_ascii=False, indent=1, sort_keys=True)
                f.write("\n")
            return
        with open(path, encoding="utf-8") as f:
            kept = json.load(f)
        self.assertEqual(sorted(answers), sorted(kept))
        for name, answer in answers.items():
            self.assertEqual(shape(answer), shape(kept[name]), f"{fixture}: {name} answers {json.dumps(answer)[:400]}")

    def run_app(self, env, state=None):
        self.site = FakeSite()
        if state:
            self.site.state(**state)
        xvfb = Xvfb()
        app = Desktop(APP, xvfb, dict(env, ZEVO_DEV_SITE_ORIGIN=self.site.origin))
        self.addCleanup(self.site.close)
        self.addCleanup(xvfb.close)
        self.addCleanup(app.close)
        app.window_id()
        return app

    def test_demo_mode(self):
        app = self.run_app({"ZEVO_DEV_DEMO": "1"})
        self.check("host-demo.json", ask(app, COMMON))

    def test_against_the_site(self):
        app = self.run_app({}, SITE_STATE)
        answers = ask(app, COMMON + ACCOUNT)
        for overrides, calls in CASES:
            self.site.state(overrides=overrides)
            answers.update(ask(app, calls))
        self.check("host-site.json", answers)


if __name__ == "__main__":
    unittest.main(verbosity=2)
