"""Bridge replies that carry the site's text as it is, in the real app under
Xvfb against the local fake site: a lone surrogate in the site's JSON, which
the bridge page writes back as an escape, and a reply nested too deeply to
read. Each call answers from its reply, never at its time-out."""
import json
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from desktop import Desktop, Xvfb  # noqa: E402
from desktop_session_test import FakeSite  # noqa: E402

APP = os.environ.get("ZEVO_APP")


def pricing(data):
    return {"success": True, "data": data, "vendors": [], "group_ratio": {"default": 1},
            "usable_group": {"default": "默认"}}


class BridgeText(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        # Class clean-ups run even when this fails part way; tearDownClass would not.
        cls.site = FakeSite()
        cls.addClassCleanup(cls.site.close)
        cls.site.state(grantSession=True)
        cls.xvfb = Xvfb()
        cls.addClassCleanup(cls.xvfb.close)
        cls.app = Desktop(APP, cls.xvfb, {"ZEVO_DEV_SITE_ORIGIN": cls.site.origin})
        cls.addClassCleanup(cls.app.close)
        cls.app.window_id()

    def test_a_lone_surrogate_reads_as_a_replacement_character(self):
        # json.dumps writes the lone surrogate as the escape \ud800, as the site would.
        self.site.state(pricing=pricing([{"model_name": "gpt-5\ud800x", "quota_type": 0, "model_ratio": 1}]))
        kind, market = self.app.call("market_load")
        self.assertEqual(kind, "ok", market)
        self.assertIn("gpt-5\ufffdx", json.dumps(market, ensure_ascii=False))

    def test_a_reply_too_deep_to_read_answers_its_call_at_once(self):
        deep = [0]
        for _ in range(600):
            deep = [deep]
        self.site.state(pricing=pricing(deep))
        self.assertEqual(self.app.call("market_load"), ("err", "unknown"))


if __name__ == "__main__":
    unittest.main(verbosity=2)
