"""The export service "/rest/export" on the real binary: the whole result as CSV or JSON
Lines, chunked, equal to the database's values; failures before the body as the error
page; a body cut short (time limit) without its last chunk, JSON Lines with an error
line; a client that stops reading holds the query back instead of the server's memory;
an export among the bounded ad-hoc statements and outside the largest-reply limit; and
"/rest/cancel" stopping a named request at once, beside the session's queue."""
import csv
import io
import json
import socket
import sqlite3
import struct
import threading
import time
import unittest
from decimal import Decimal
from urllib.parse import urlencode

import harness

ORDER_DETAILS = {"tblNames": "[Order Details]", "orderBy": "OrderID, ProductID"}
CROSS_JOIN = {"fldNames": "a.OrderID, b.ProductID",
              "tblNames": "[Order Details] a, [Order Details] b, [Order Details] c"}
# A few rows at once (the three first rows of the table are of order 10248), then ten
# billion combinations searched for a few more: only the time limit ends it.
RUNAWAY_AFTER_ROWS = dict(CROSS_JOIN, where="a.OrderID + b.OrderID + c.OrderID = 30744")


def export_target(**params):
    return "/rest/export?" + urlencode(params)


def single(x):
    return struct.unpack("f", struct.pack("f", x))[0]


def raw_request(port, cookie, target, headers=None, read=True, timeout=30):
    """Sends a GET on a socket of its own; returns (socket, all bytes read until the
    server closed or the body's last chunk came) or the open socket when read is
    False."""
    sock = socket.create_connection(("127.0.0.1", port), timeout=timeout)
    lines = ["GET %s HTTP/1.1" % target, "Host: 127.0.0.1", "Cookie: %s=%s" % (harness.COOKIE, cookie)]
    lines += ["%s: %s" % kv for kv in (headers or {}).items()]
    sock.sendall(("\r\n".join(lines) + "\r\n\r\n").encode())
    if not read:
        return sock, b""
    data = bytearray()
    while True:
        try:
            piece = sock.recv(1 << 16)
        except ConnectionResetError:
            break
        if not piece:
            break
        data += piece
        if data.endswith(b"\r\n0\r\n\r\n"):
            break
    sock.close()
    return sock, bytes(data)


def dechunk(data):
    """The head, the body of a chunked reply, and whether its last chunk came."""
    head, _, rest = data.partition(b"\r\n\r\n")
    body = bytearray()
    while rest:
        size_line, sep, rest = rest.partition(b"\r\n")
        if not sep:
            break
        size = int(size_line.split(b";")[0], 16)
        if size == 0:
            return head, bytes(body), True
        body += rest[:size]
        rest = rest[size + 2:]
    return head, bytes(body), False


class Export(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = harness.AppwebServer("--query-time-limit-ms", "1500",
                                          "--write-buffer-bytes", "65536").start()
        cls.db = sqlite3.connect(harness.BUILD_DIR + "/Northwind.db")

    @classmethod
    def tearDownClass(cls):
        cls.db.close()
        cls.server.stop()

    def setUp(self):
        self.client = self.server.client()
        self.client.start_session()

    def test_csv_holds_every_row_with_its_exact_value(self):
        reply = self.client.get(export_target(bom="1", **ORDER_DETAILS))
        self.assertEqual(reply.status, 200)
        self.assertEqual(reply.header("Content-Type"), "text/csv; charset=utf-8")
        self.assertEqual(reply.header("Transfer-Encoding"), "chunked")
        self.assertEqual(reply.header("Content-Disposition"), 'attachment; filename="Order_Details.csv"')
        self.assertEqual(reply.header("X-Content-Type-Options"), "nosniff")
        self.assertTrue(reply.body.startswith(b"\xef\xbb\xbfOrderID,ProductID,UnitPrice,Quantity,Discount\r\n"))
        records = reply.body[3:].decode("utf-8").split("\r\n")
        self.assertEqual(records[-1], "")
        rows = [r.split(",") for r in records[1:-1]]
        expected = self.db.execute("SELECT OrderID, ProductID, UnitPrice, Quantity, Discount "
                                   "FROM [Order Details] ORDER BY OrderID, ProductID").fetchall()
        self.assertEqual(len(rows), 2155)
        self.assertEqual(len(rows), len(expected))
        for got, want in zip(rows, expected):
            self.assertEqual(int(got[0]), want[0])
            self.assertEqual(int(got[1]), want[1])
            # Currency: four places, exact.
            self.assertRegex(got[2], r"^\d+\.\d{4}$")
            self.assertEqual(Decimal(got[2]), Decimal(str(want[2])).quantize(Decimal("0.0001")))
            self.assertEqual(int(got[3]), want[3])
            # Single: the shortest text of the single-precision value.
            self.assertEqual(single(float(got[4])), single(want[4]))
            self.assertLessEqual(len(got[4]), len(repr(single(want[4]))))

    def test_json_lines_of_the_customer_search_from_a_form_body(self):
        form = urlencode({"service": "customers", "format": "jsonl", "company": "a",
                          "country": "-1"})
        reply = self.client.post_form("/rest/export", form)
        self.assertEqual(reply.status, 200)
        self.assertEqual(reply.header("Content-Type"), "application/jsonl; charset=utf-8")
        self.assertEqual(reply.header("Content-Disposition"), 'attachment; filename="Customers.jsonl"')
        lines = reply.text.split("\n")
        self.assertEqual(lines[-1], "")
        objects = [json.loads(line) for line in lines[:-1]]
        page = json.loads(self.client.get("/rest/customers?company=a&country=-1&rp=1").text)
        self.assertEqual(len(objects), page["total"])
        self.assertEqual(list(objects[0].keys()), page["fldNames"])
        self.assertEqual([o["CustomerID"] for o in objects],
                         sorted(o["CustomerID"] for o in objects))
        # A null is null, not "" or 0.
        self.assertIn(None, [o["Region"] for o in objects])

    def test_failures_before_the_body_are_the_error_page(self):
        for target, message in [
            # In the embedded database's words, or the server backend's.
            (export_target(tblNames="NoSuchTable"), "no such table|no table or query named"),
            (export_target(tblNames="orders", format="xml"), "no export format &#39;xml&#39;"),
            (export_target(tblNames="orders", service="orders"), "no service &#39;orders&#39;"),
        ]:
            reply = self.client.get(target)
            self.assertEqual(reply.status, 500, target)
            self.assertIn("text/html", reply.header("Content-Type"))
            self.assertRegex(reply.text, message)
        # HEAD: the headers alone.
        head = self.client.request("HEAD", export_target(tblNames="orders"))
        self.assertEqual((head.status, head.body), (200, b""))
        self.assertEqual(self.client.get("/rest/customers?rp=1").status, 200)

    def test_a_stopped_export_ends_without_its_last_chunk(self):
        for fmt in ("csv", "jsonl"):
            _, data = raw_request(self.server.port, self.client.cookie,
                                  export_target(format=fmt, **RUNAWAY_AFTER_ROWS))
            head, body, whole = dechunk(data)
            self.assertIn(b"200 OK", head.split(b"\r\n")[0])
            self.assertFalse(whole, fmt + ": the cut body looked complete")
            if fmt == "jsonl":
                self.assertIn(b'{"OrderID":10248,"ProductID":11}', body)
                last = body.rstrip(b"\n").rsplit(b"\n", 1)[-1]
                self.assertEqual(json.loads(last),
                                 {"error": "The query was stopped after its time limit of 1500 ms."})
        # The session goes on.
        self.assertEqual(self.client.get("/rest/customers?rp=1").status, 200)

    def test_a_client_that_stops_reading_holds_the_query_not_the_memory(self):
        before = harness.rss_kib(self.server.proc.pid)
        sock, _ = raw_request(self.server.port, self.client.cookie,
                              export_target(**CROSS_JOIN), read=False)
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
        time.sleep(2.5)  # longer than the time limit: waiting for the client is not counted
        grown = harness.rss_kib(self.server.proc.pid) - before
        if not harness.sanitized():
            self.assertLess(grown, 20 * 1024, "KiB grown while the client did not read")
        data = sock.recv(1 << 16)
        self.assertIn(b"200 OK", data.split(b"\r\n")[0])
        # The client goes away: the export stops and the session is served at once.
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        sock.close()
        start = time.monotonic()
        self.assertEqual(self.client.get("/rest/customers?rp=1").status, 200)
        self.assertLess(time.monotonic() - start, 1.0)


class ExportWithinTheServersBounds(unittest.TestCase):
    """An export is one of the ad-hoc statements the server bounds, for as long as its
    body is being written; it is paced by its client instead of held to the largest
    reply; and a client that goes while it searches for rows stops its statement."""

    @classmethod
    def setUpClass(cls):
        cls.server = harness.AppwebServer("--max-adhoc-statements", "1",
                                          "--adhoc-queue-wait-ms", "600",
                                          "--max-reply-bytes", "65536",
                                          "--write-buffer-bytes", "65536").start()

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()

    def session(self):
        client = self.server.client()
        client.start_session()
        return client

    def reset(self, sock):
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        sock.close()

    def test_an_export_larger_than_the_largest_reply_is_streamed_whole(self):
        client = self.session()
        page = client.get("/rest/sqlselect?" + urlencode({"tblNames": "Orders", "rp": 830}))
        self.assertEqual(page.status, 500)
        self.assertIn("maxReplyBytes", page.text)
        _, data = raw_request(self.server.port, client.cookie,
                              export_target(tblNames="Orders", orderBy="OrderID"))
        head, body, whole = dechunk(data)
        self.assertIn(b"200 OK", head.split(b"\r\n")[0])
        self.assertTrue(whole)
        self.assertGreater(len(body), 65536)
        rows = list(csv.reader(io.StringIO(body.decode("utf-8"), newline="")))
        self.assertEqual(len(rows), 831)
        self.assertEqual((rows[1][0], rows[-1][0]), ("10248", "11077"))

    def test_an_export_holds_its_place_among_the_adhoc_statements_until_it_ends(self):
        exporter, other = self.session(), self.session()
        # A text no request of this server has asked, so that it needs a statement; and
        # one asked already, whose page the result cache keeps (on the embedded database).
        unasked = "/rest/sqlselect?" + urlencode({"tblNames": "Shippers", "where": "ShipperID <> 40"})
        kept = "/rest/sqlselect?" + urlencode({"tblNames": "Shippers", "where": "ShipperID <> 41"})
        kept_page = other.get(kept)
        self.assertEqual(kept_page.status, 200)
        sock, _ = raw_request(self.server.port, exporter.cookie,
                              export_target(**CROSS_JOIN), read=False)
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
        time.sleep(0.5)  # streaming, held back by its client
        refused = other.get(unasked)
        self.assertEqual(refused.status, 503)
        self.assertIn("as many ad-hoc queries", refused.text)
        # What runs no ad-hoc statement is not held back: the customer search, and a
        # page the result cache keeps.
        self.assertEqual(other.get("/rest/customers?rp=1").status, 200)
        if harness.pg_state() is None:  # a database server's pages are not kept
            again = other.get(kept)
            self.assertEqual((again.status, again.body), (200, kept_page.body))
        self.reset(sock)
        start = time.monotonic()
        self.assertEqual(other.get(unasked).status, 200)
        self.assertLess(time.monotonic() - start, 1.0)

    def test_a_client_gone_while_the_export_searches_stops_its_statement(self):
        client = self.session()
        # No row ever comes: the statement runs until its 30-second limit unless stopped.
        sock, _ = raw_request(self.server.port, client.cookie,
                              export_target(where="a.OrderID + b.OrderID + c.OrderID < 0",
                                            **CROSS_JOIN), read=False)
        time.sleep(0.8)
        self.assertIn(b"200 OK", sock.recv(1 << 16).split(b"\r\n")[0])
        self.reset(sock)
        start = time.monotonic()
        self.assertEqual(client.get("/rest/sqlselect?tblNames=Shippers").status, 200)
        self.assertLess(time.monotonic() - start, 1.0)


class Cancel(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = harness.AppwebServer().start()

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()

    def test_a_running_query_is_cancelled_and_the_next_is_served_at_once(self):
        client = self.server.client()
        client.start_session()
        outcome = {}

        def run():
            start = time.monotonic()
            outcome["reply"] = client.get(harness.RUNAWAY_SELECT, headers={"X-Request-Id": "run-1"})
            outcome["took"] = time.monotonic() - start

        runner = threading.Thread(target=run)
        runner.start()
        time.sleep(0.7)
        # Another request's id stops nothing.
        wrong = client.post_form("/rest/cancel", "request=run-2")
        self.assertEqual(json.loads(wrong.text), {"cancelled": False})
        asked = time.monotonic()
        cancel = client.post_form("/rest/cancel", "request=run-1")
        self.assertEqual(cancel.status, 200)
        self.assertEqual(json.loads(cancel.text), {"cancelled": True})
        runner.join(10)
        self.assertFalse(runner.is_alive())
        self.assertEqual(outcome["reply"].status, 500)
        self.assertIn("The query was cancelled.", outcome["reply"].text)
        self.assertLess(time.monotonic() - asked, 1.0)
        start = time.monotonic()
        self.assertEqual(client.get("/rest/customers?rp=1").status, 200)
        self.assertLess(time.monotonic() - start, 1.0)
        # A cancel that came before its request began refuses it when it does.
        self.assertEqual(client.get("/rest/customers?rp=1", headers={"X-Request-Id": "run-2"}).status, 500)
        self.assertEqual(client.get("/rest/customers?rp=1", headers={"X-Request-Id": "run-2"}).status, 200)

    def test_cancel_needs_the_session_of_the_request(self):
        owner, stranger = self.server.client(), self.server.client()
        owner.start_session()
        stranger.start_session()
        outcome = {}
        runner = threading.Thread(target=lambda: outcome.setdefault(
            "reply", owner.get(harness.RUNAWAY_SELECT, headers={"X-Request-Id": "mine"})))
        runner.start()
        time.sleep(0.5)
        # Another browser naming the request stops nothing; its owner does.
        self.assertEqual(json.loads(stranger.post_form("/rest/cancel", "request=mine").text),
                         {"cancelled": False})
        self.assertTrue(runner.is_alive())
        self.assertEqual(json.loads(owner.post_form("/rest/cancel", "request=mine").text),
                         {"cancelled": True})
        runner.join(10)
        self.assertIn("The query was cancelled.", outcome["reply"].text)


if __name__ == "__main__":
    unittest.main()
