"""The server holds under cheap abuse, tried on loopback with small limits: methods
that make no session, ambiguous request framing, connections that trickle after an
error reply, clients that go away while their query runs, ad-hoc queries that would
take every worker, floods of sessions. Each case ends with a browser being served."""
import socket
import threading
import time
import unittest
from urllib.parse import urlencode

import harness
from harness import AppwebServer

CUSTOMERS = "/rest/customers?company=a&country=-1&page=1&rp=20"


def raw_status(port, data, timeout=5):
    """Sends bytes on a new connection; the status of the reply and whether the server
    closed the connection after it."""
    with socket.create_connection(("127.0.0.1", port), timeout=timeout) as s:
        s.sendall(data)
        reply = b""
        try:
            while True:
                chunk = s.recv(65536)
                if not chunk:
                    return int(reply.split(b" ")[1]), True
                reply += chunk
        except socket.timeout:
            return int(reply.split(b" ")[1]) if reply else None, False


def timed(fn, *args, **kw):
    start = time.monotonic()
    result = fn(*args, **kw)
    return result, time.monotonic() - start


def browser_is_served(testcase, server, within):
    """A new browser's start, page and Query each answer 200 within `within` seconds."""
    client = server.client()
    for target in ("/", "/", CUSTOMERS):
        reply, seconds = timed(client.get, target)
        testcase.assertEqual(reply.status, 200, (target, reply.body[:300]))
        testcase.assertLess(seconds, within, target)


class RequestsAndConnections(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = AppwebServer("--linger-ms", "600", "--header-limit-bytes", "1024",
                                  "--max-connections", "8", "--max-lingering-connections", "3",
                                  "--query-time-limit-ms", "30000").start()

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()

    def test_other_methods_get_405_and_make_no_session(self):
        client = self.server.client()
        for method in ("OPTIONS", "DELETE", "TRACE", "PUT", "PATCH"):
            for target in ("/", "/rest/customers", "/rest/sqlselect?tblNames=orders"):
                reply = client.request(method, target)
                self.assertEqual(reply.status, 405, (method, target))
                self.assertEqual(reply.header("Allow"), "GET, HEAD, POST")
                self.assertIsNone(reply.header("Set-Cookie"), (method, target))
        self.assertIsNone(client.cookie)
        # Inside a session too; the session stays usable.
        client.start_session()
        self.assertEqual(client.request("DELETE", CUSTOMERS).status, 405)
        self.assertEqual(client.get(CUSTOMERS).status, 200)

    def test_every_reply_forbids_sniffing(self):
        client = self.server.client()
        for method, target in (("GET", "/"), ("GET", "/css/app.css"), ("GET", "/nosuch.css"),
                               ("OPTIONS", "/"), ("GET", "/"), ("GET", CUSTOMERS),
                               ("GET", "/rest/sqlselect?tblNames=nosuchtable")):
            reply = client.request(method, target)
            self.assertEqual(reply.header("X-Content-Type-Options"), "nosniff",
                             (method, target, reply.status))

    def test_ambiguous_body_framing_is_a_bad_request_and_closes(self):
        for framing in (b"Transfer-Encoding: chunked\r\nContent-Length: 5\r\n",
                        b"Content-Length: 5\r\nTransfer-Encoding: chunked\r\n",
                        b"Transfer-Encoding: gzip\r\n",
                        b"Transfer-Encoding: chunked, gzip\r\n"):
            request = (b"POST /rest/customers HTTP/1.1\r\nHost: x\r\n" + framing +
                       b"\r\n0\r\n\r\nGET / HTTP/1.1\r\nHost: x\r\n\r\n")
            status, closed = raw_status(self.server.port, request)
            self.assertEqual((status, closed), (400, True), framing)
        self.assertEqual(raw_status(self.server.port, b"GET / HTTP/1.1\r\nHost: x\r\n"
                                    b"Connection: close\r\n\r\n")[0], 200)

    def trickle_after_431(self):
        """A connection that gets 431 and then sends a byte every 0.2 s; it ends when
        the server closes it."""
        s = socket.create_connection(("127.0.0.1", self.server.port), timeout=10)
        s.sendall(b"GET / HTTP/1.1\r\nX-Big: " + b"a" * 2000 + b"\r\n\r\n")
        head = s.recv(65536)
        self.assertIn(b" 431 ", head.split(b"\r\n")[0])
        start = time.monotonic()
        try:
            while time.monotonic() - start < 10:
                s.sendall(b"x")
                time.sleep(0.2)
                if s.recv(4096, socket.MSG_DONTWAIT) == b"":
                    break
        except (BlockingIOError, ConnectionError, OSError):
            pass
        s.close()
        return time.monotonic() - start

    def test_lingering_after_an_error_ends_at_a_fixed_deadline(self):
        seconds = self.trickle_after_431()
        self.assertLess(seconds, 0.6 + 1.0, "each byte renewed the linger time")

    def test_lingering_connections_leave_room_for_browsers(self):
        results = []
        threads = [threading.Thread(target=lambda: results.append(self.trickle_after_431()))
                   for _ in range(12)]
        for t in threads:
            t.start()
        time.sleep(0.3)
        browser_is_served(self, self.server, within=1.0)
        for t in threads:
            t.join()
        self.assertEqual(len(results), 12)

    def test_a_client_that_goes_away_stops_its_query(self):
        client = self.server.client()
        client.start_session()
        with socket.create_connection(("127.0.0.1", self.server.port), timeout=10) as s:
            s.sendall(f"GET {harness.RUNAWAY_SELECT} HTTP/1.1\r\nHost: x\r\n"
                      f"Cookie: {harness.COOKIE}={client.cookie}\r\n\r\n".encode())
            time.sleep(0.5)
        # The session's next request does not wait behind the abandoned query.
        reply, seconds = timed(client.get, CUSTOMERS)
        self.assertEqual(reply.status, 200, reply.body[:300])
        self.assertLess(seconds, 1.0)


class AdhocBound(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = AppwebServer("--worker-threads", "4", "--max-adhoc-statements", "2",
                                  "--max-adhoc-statements-per-address", "1",
                                  "--adhoc-queue-wait-ms", "400", "--query-time-limit-ms", "2500",
                                  "--trusted-proxies", "127.0.0.1").start()

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()

    def run_runaways(self, addresses, target=harness.RUNAWAY_SELECT):
        """Starts a runaway query from a session per address at once; their replies."""
        replies = [None] * len(addresses)

        def run(i, address):
            client = self.server.client()
            client.start_session()
            replies[i] = timed(client.get, target,
                               headers={"X-Forwarded-For": "198.51.100.9, " + address})

        threads = [threading.Thread(target=run, args=(i, a)) for i, a in enumerate(addresses)]
        for t in threads:
            t.start()
        return threads, replies

    def test_adhoc_queries_never_take_every_worker(self):
        threads, replies = self.run_runaways(["192.0.2.1", "192.0.2.2", "192.0.2.3", "192.0.2.4"])
        time.sleep(0.5)
        other = self.server.client()
        other.start_session()
        slowest = max(timed(other.get, CUSTOMERS)[1] for _ in range(10))
        for t in threads:
            t.join()
        self.assertLess(slowest, 0.5)
        statuses = sorted(r.status for r, _ in replies)
        self.assertEqual(statuses, [500, 500, 503, 503], [r.body[:200] for r, _ in replies])
        for reply, seconds in replies:
            if reply.status == 503:
                self.assertIn("as many ad-hoc queries as it may", reply.text)
                self.assertEqual(reply.header("Retry-After"), "1")
                self.assertLess(seconds, 2.0, "waited past the queue wait")
            else:
                self.assertIn("stopped after its time limit", reply.text)

    def test_one_address_runs_one_at_a_time(self):
        # The row view of an ad-hoc select runs that select again: the same bound.
        row_of_runaway = ("/rest/rowview?source=sqlselect&row=0&"
                          + harness.RUNAWAY_SELECT.split("?", 1)[1])
        for address, target in (("192.0.2.5", harness.RUNAWAY_SELECT),
                                ("192.0.2.6", row_of_runaway)):
            with self.subTest(target=target.split("?")[0]):
                threads, replies = self.run_runaways([address, address], target)
                for t in threads:
                    t.join()
                self.assertEqual(sorted(r.status for r, _ in replies), [500, 503])

    def test_the_customer_row_view_is_not_held_back(self):
        threads, _ = self.run_runaways(["192.0.2.7"])
        time.sleep(0.5)
        client = self.server.client()
        client.start_session()
        reply, _ = timed(client.get, "/rest/rowview?source=customers&row=0&company=&country=-1",
                         headers={"X-Forwarded-For": "192.0.2.7"})
        for t in threads:
            t.join()
        self.assertEqual(reply.status, 200, reply.body[:300])


def select(fields, rp):
    return "/rest/sqlselect?" + urlencode({"fldNames": fields, "tblNames": "Orders", "rp": rp})


class Replies(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = AppwebServer("--max-reply-bytes", "1000000").start()
        cls.client = cls.server.client()
        cls.client.start_session()

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()

    def test_the_largest_reply_bounds_the_page_and_says_so(self):
        # 100 values of 20,000 bytes: the page's values alone pass the limit.
        reply = self.client.get(select("String(20000, 'x')", 100))
        self.assertEqual(reply.status, 500)
        self.assertIn("the largest reply the server sends (maxReplyBytes)", reply.text)
        # Control characters take six bytes each in the JSON text: the values fit, the
        # reply does not.
        reply = self.client.get(select("String(9000, Chr(1))", 100))
        self.assertEqual(reply.status, 500)
        self.assertIn("The reply would take", reply.text)
        self.assertIn("maxReplyBytes", reply.text)
        # Fewer rows per page pass.
        self.assertEqual(self.client.get(select("String(20000, 'x')", 20)).status, 200)


class UnsentReplies(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = AppwebServer("--max-unsent-bytes-per-address", "4000000",
                                  "--adhoc-queue-wait-ms", "500").start()

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()

    def test_unread_replies_hold_back_only_their_address(self):
        reader = self.server.client()
        reader.start_session()
        # A reply of 20 MB that its client does not read: most of it stays unsent.
        hog = socket.socket()
        hog.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
        hog.connect(("127.0.0.1", self.server.port))
        hog.sendall(f"GET {select('String(200000, ' + chr(39) + 'x' + chr(39) + ')', 100)} "
                    f"HTTP/1.1\r\nHost: x\r\nCookie: {harness.COOKIE}={reader.cookie}"
                    "\r\n\r\n".encode())
        try:
            hog.settimeout(30)
            hog.recv(1, socket.MSG_PEEK)  # the reply is being written
            time.sleep(0.3)
            other = self.server.client()
            other.start_session()
            # The same address's next ad-hoc select waits, then is refused; its customer
            # search is served as ever.
            reply, seconds = timed(other.get, select("OrderID", 5))
            self.assertEqual(reply.status, 503, reply.body[:300])
            self.assertGreaterEqual(seconds, 0.4)
            self.assertEqual(other.get(CUSTOMERS).status, 200)
        finally:
            hog.close()
        # Once the unread reply is dropped, the address is served again.
        self.assertTrue(harness.wait_until(
            lambda: other.get(select("OrderID", 5)).status == 200, timeout=5))


class SessionFloods(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = AppwebServer("--max-sessions", "120", "--max-new-sessions", "40",
                                  "--max-sessions-per-address", "100").start()

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()

    def test_requests_without_a_cookie_cannot_lock_browsers_out(self):
        for _ in range(300):
            self.assertEqual(harness.Client(self.server.port).get("/").status, 200)
        browser_is_served(self, self.server, within=1.0)

    def test_many_live_sessions_of_one_address_cannot_lock_browsers_out(self):
        for _ in range(250):
            harness.Client(self.server.port).start_session()
        browser_is_served(self, self.server, within=1.0)


if __name__ == "__main__":
    unittest.main()
