"""Shared frame of the data-service HTTP tests: one appweb on a free port, one live
session, and replies compared as exact text with the files in golden/services/.

APPWEB_UPDATE_GOLDEN=1 writes a missing golden file from the reply instead of failing
(every file written that way is read through by hand before it is committed).
"""
import os
import unittest

import harness

GOLDEN_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "golden", "services")
JSON_TYPE = "text/json; charset=utf-8"
UPDATE = os.environ.get("APPWEB_UPDATE_GOLDEN") == "1"


class ServiceCase(unittest.TestCase):
    server = None
    client = None
    server_args = ()  # extra appweb arguments of a test class

    @classmethod
    def setUpClass(cls):
        cls.server = harness.AppwebServer(*cls.server_args).start()
        cls.client = cls.server.client()
        cls.client.start_session()

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()

    def get(self, target):
        return self.client.get(target)

    def json_text(self, reply, target=""):
        """The reply's body as text, after checking that it is a JSON page."""
        self.assertEqual(reply.status, 200, f"{target}: {reply.body[:400]!r}")
        self.assertEqual(reply.header("Content-Type"), JSON_TYPE, target)
        return reply.text

    def golden(self, name):
        with open(os.path.join(GOLDEN_DIR, name + ".json"), encoding="utf-8", newline="") as f:
            return f.read()

    def assert_golden(self, name, target, reply=None):
        """The reply to target (or the reply given) is the golden text name."""
        reply = reply or self.get(target)
        text = self.json_text(reply, target)
        path = os.path.join(GOLDEN_DIR, name + ".json")
        if UPDATE and not os.path.exists(path):
            with open(path, "w", encoding="utf-8", newline="") as f:
                f.write(text)
        self.assertEqual(text, self.golden(name), f"{target} differs from {name}.json")
        return text

    def assert_error_page(self, target, *shown):
        """target is answered with the 500 HTML page showing each of the texts shown."""
        reply = self.get(target)
        self.assertEqual(reply.status, 500, f"{target}: {reply.body[:400]!r}")
        self.assertTrue((reply.header("Content-Type") or "").startswith("text/html"), target)
        for text in shown:
            self.assertIn(text, reply.text, target)
        return reply

    def assert_still_served(self):
        """The session answers the next request normally."""
        text = self.json_text(self.get("/rest/customers?rp=1"))
        self.assertTrue(text.endswith(',"title":"Customers","total":91,"page":1}'), text)


def with_page(text, page):
    """A golden page text with another "page" member at its end."""
    head, sep, _ = text.rpartition(',"page":')
    assert sep, text
    return f'{head},"page":{page}}}'
