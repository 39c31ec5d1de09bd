"""Sessions as a browser meets them: the start page and its cookie, the second request,
expiry with short time-outs, "/$/Start", unknown ids, one session's requests in order."""
import re
import threading
import time
import unittest

from harness import COOKIE, SLOW_SELECT, SLOW_SERVER_ARGS, AppwebServer, Client

ID = re.compile(r"^[0-9a-f]{32}_\d+$")


def set_cookie(reply):
    values = [v for v in reply.headers_named("Set-Cookie") if v.startswith(COOKIE + "=")]
    return values[0] if values else None


class SessionLife(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = AppwebServer().start()

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()

    def test_start_page_then_main_page(self):
        c = self.server.client()
        first = c.get("/")
        self.assertEqual(first.status, 200)
        self.assertEqual(first.header("Content-Type"), "text/html; charset=UTF-8")
        self.assertEqual(first.header("X-UA-Compatible"), "IE=EDGE")
        cookie = set_cookie(first)
        self.assertIsNotNone(cookie)
        self.assertRegex(c.cookie, ID)
        attributes = [a.strip().lower() for a in cookie.split(";")[1:]]
        self.assertIn("path=/", attributes)
        self.assertIn("httponly", attributes)
        self.assertIn("samesite=lax", attributes)
        self.assertFalse(any(a.startswith(("expires", "max-age")) for a in attributes),
                         "a browser-session cookie")
        # The start page leads on with the marker; back with the cookie, the browser is
        # led to the address without it, and the page is served there.
        target = re.search(r'url=([^"]+)"', first.text).group(1)
        self.assertEqual(target, "/?start=1")
        back = c.get(target)
        self.assertEqual(back.status, 302)
        self.assertEqual(back.header("Location"), "/")
        self.assertIsNone(set_cookie(back), "no cookie on a 302")
        page = c.get(back.header("Location"))
        self.assertEqual(page.status, 200)
        self.assertEqual(page.header("X-UA-Compatible"), "IE=EDGE")
        self.assertIsNotNone(set_cookie(page), "every reply of a live session sets the cookie")
        self.assertEqual(c.cookie.split("_")[0], set_cookie(first).split("=")[1].split("_")[0])

    def test_each_browser_gets_its_own_session_and_tabs_share_one(self):
        a, b = self.server.client(), self.server.client()
        a.start_session()
        b.start_session()
        self.assertNotEqual(a.cookie.split("_")[0], b.cookie.split("_")[0])
        tab = Client(self.server.port)
        tab.cookie = a.cookie
        self.assertEqual(tab.get("/").status, 200)
        self.assertEqual(tab.cookie.split("_")[0], a.cookie.split("_")[0])

    def test_service_without_cookie_gets_the_start_page(self):
        for path in ("/rest/customers", "/rest/sqlselect?page=1", "/REST/Customers"):
            with self.subTest(path=path):
                c = self.server.client()
                r = c.get(path)
                self.assertEqual(r.status, 200)
                self.assertTrue(r.header("Content-Type").startswith("text/html"))
                self.assertIn("<html", r.text)
                self.assertIsNotNone(c.cookie)

    def test_unknown_or_forged_id_gives_500_and_removes_the_cookie(self):
        for value in ("0123456789abcdef0123456789abcdef_1", "x", "<script>_1", "a" * 500):
            with self.subTest(value=value[:40]):
                c = self.server.client()
                c.cookie = value
                r = c.get("/")
                self.assertEqual(r.status, 500)
                self.assertTrue(r.header("Content-Type").startswith("text/html"))
                self.assertIsNone(r.header("X-UA-Compatible"))
                self.assertIsNone(c.cookie, "the reply removes the cookie")
                self.assertNotIn("<script>", r.text)
                # The next request starts a new session.
                self.assertEqual(c.get("/").status, 200)
                self.assertIsNotNone(c.cookie)

    def test_start_address_ends_the_session(self):
        for path in ("/$/Start", "/$/start/", "/$/START"):
            with self.subTest(path=path):
                c = self.server.client()
                c.start_session()
                old = c.cookie
                r = c.get(path)
                self.assertEqual(r.status, 200)
                self.assertIsNone(c.cookie, "the reply removes the cookie")
                stale = Client(self.server.port)
                stale.cookie = old
                self.assertEqual(stale.get("/").status, 500, "the old session is gone")
                c.start_session()
                self.assertNotEqual(c.cookie.split("_")[0], old.split("_")[0])

    def test_unknown_path_in_a_session_is_404_without_cookie(self):
        c = self.server.client()
        c.start_session()
        r = c.get("/no/such/page")
        self.assertEqual(r.status, 404)
        self.assertIsNone(set_cookie(r))
        self.assertEqual(c.get("/").status, 200)

    def test_cookies_refused_does_not_loop(self):
        # Led on twice (a first request may carry the marker of a bookmark); a browser
        # that came back without its cookie both times is told so, and led nowhere.
        c = self.server.client()
        target = "/?x=1"
        for step in (1, 2):
            reply = c.get(target)
            target = re.search(r'url=([^"]+)"', reply.text).group(1).replace("&amp;", "&")
            self.assertEqual(target, f"/?x=1&start={step}")
            c.cookie = None  # the browser dropped it
        again = c.get(target)
        self.assertEqual(again.status, 200)
        self.assertNotIn("refresh", again.text.lower())
        self.assertIn("cookie", again.text.lower())


class Expiry(unittest.TestCase):
    def test_sessions_expire_after_their_time_out(self):
        # The live session's 4 s leaves a loaded machine almost 2 s of slack on each
        # side of the sleeps below.
        with AppwebServer("--new-session-timeout-seconds", "1", "--session-timeout-seconds", "4",
                          "--sweep-interval-seconds", "1") as server:
            once = server.client()
            once.get("/")               # never comes back: 1 s
            live = server.client()
            live.start_session()        # second request: 4 s
            time.sleep(2.2)
            self.assertEqual(live.get("/").status, 200, "still live, and the time-out restarts")
            r = Client(server.port)
            r.cookie = once.cookie
            self.assertEqual(r.get("/").status, 500)
            self.assertIsNone(r.cookie)
            time.sleep(2.2)
            self.assertEqual(live.get("/").status, 200)
            time.sleep(6)
            expired = live.get("/")
            self.assertEqual(expired.status, 500)
            self.assertIn("expired", expired.text.lower())
            self.assertIsNone(live.cookie)
            first, _ = live.start_session()
            self.assertEqual(first.status, 200, "the next request starts anew")
            # Give the sweep a turn: both old sessions are freed by it, and only the
            # newest one (3 s) is left for the shutdown to free.
            time.sleep(1.5)
        self.assertIn("Freed 1 session.", server.output)


class OneSessionAtATime(unittest.TestCase):
    """A slow request of one session holds up that session's next request, not another
    session's. The slow request runs until its two-second time limit."""

    def timed_get(self, client, target, results, key):
        start = time.monotonic()
        r = client.get(target)
        results[key] = (start, time.monotonic(), r.status)

    def test_same_session_serial_other_session_parallel(self):
        with AppwebServer("--worker-threads", "4", *SLOW_SERVER_ARGS) as server:
            a, b = server.client(), server.client()
            a.start_session()
            b.start_session()
            results = {}
            threads = [threading.Thread(target=self.timed_get, args=(a, SLOW_SELECT, results, "slow")),
                       threading.Thread(target=self.timed_get, args=(a, "/", results, "same")),
                       threading.Thread(target=self.timed_get, args=(b, "/", results, "other"))]
            threads[0].start()
            time.sleep(0.5)
            threads[1].start()
            threads[2].start()
            for t in threads:
                t.join(60)
            slow_end = results["slow"][1]
            self.assertEqual(results["slow"][2], 500, "the slow select ends at its time limit")
            self.assertGreaterEqual(results["same"][1], slow_end - 0.05,
                                    "the session's second request waited for the first")
            self.assertLess(results["other"][1], slow_end - 0.1,
                            "another session's request did not wait")


if __name__ == "__main__":
    unittest.main()
