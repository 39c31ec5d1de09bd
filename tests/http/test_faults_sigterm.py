"""SIGTERM while browsers are busy: the process ends in order within 5 s, frees every
session it held ("Freed N sessions."), exits 0, and no reply goes out short: every
reply a client receives is as long as its Content-Length says. A connection refused
or closed before a reply begins is fine; a 503 "shutting down" is a whole reply, and so
is the 500 of a request whose statement was still running after the grace time and was
stopped."""
import http.client
import signal
import socket
import threading
import time
import unittest

import harness

TARGETS = [
    "/rest/customers?company=&country=-1&page=1&rp=50",
    "/rest/sqlselect?fldNames=*&tblNames=orders&page=3&rp=100",
    "/rest/sqlselect?fldNames=*&tblNames=%5BOrder%20Details%5D&orderBy=3&page=2&rp=500",
    "/",
    # Half a million rows stepped through (in index order, no sort): the shutdown has
    # requests to wait for, and stops them.
    "/rest/sqlselect?fldNames=a.OrderID,b.ProductName,a.Quantity*b.UnitPrice"
    "&tblNames=%5BOrder%20Details%5D%20a,Products%20b,Shippers%20s&rp=100",
]
BROWSERS = 24
# Requests still running after this long have their statements stopped.
GRACE = 1


class Outcome:
    def __init__(self):
        self.lock = threading.Lock()
        self.whole = 0          # replies read to their full Content-Length
        self.refused = 0        # connection refused or reset before a reply began
        self.short = []         # replies cut short: the fault this test is about
        self.statuses = set()

    def add(self, field, value=1):
        with self.lock:
            if field == "short":
                self.short.append(value)
            else:
                setattr(self, field, getattr(self, field) + value)


def browse(port, cookie, stop, outcome):
    """One browser asking for pages in a loop, each on a new connection, until the
    server is gone or stop is set."""
    i = 0
    while not stop.is_set():
        target = TARGETS[i % len(TARGETS)]
        i += 1
        conn = http.client.HTTPConnection("127.0.0.1", port, timeout=20)
        try:
            conn.request("GET", target, headers={"Cookie": f"{harness.COOKIE}={cookie}"})
            r = conn.getresponse()
        except (ConnectionRefusedError, ConnectionResetError, BrokenPipeError,
                http.client.RemoteDisconnected):
            outcome.add("refused")
            if stop.is_set():
                return
            time.sleep(0.01)
            continue
        try:
            length = int(r.getheader("Content-Length"))
            body = r.read()  # raises IncompleteRead when the body is short
            if len(body) != length:
                outcome.add("short", f"{target}: {len(body)} of {length}")
            else:
                outcome.add("whole")
                with outcome.lock:
                    outcome.statuses.add(r.status)
                    if r.status == 500 and b"the server is shutting down" not in body:
                        outcome.short.append(f"{target}: 500 {body[:300]!r}")
        except http.client.IncompleteRead as e:
            outcome.add("short", f"{target}: {len(e.partial)} of {length}")
        except (ConnectionResetError, socket.timeout) as e:
            outcome.add("short", f"{target}: {type(e).__name__} in the body")
        finally:
            conn.close()


class SigtermUnderLoad(unittest.TestCase):
    def test_ends_in_order_and_sends_no_short_reply(self):
        server = harness.AppwebServer("--shutdown-grace-seconds", str(GRACE)).start()
        self.addCleanup(server.proc.stdout.close)
        try:
            cookies = []
            for _ in range(BROWSERS):
                c = server.client()
                c.start_session()
                cookies.append(c.cookie)
            stop, outcome = threading.Event(), Outcome()
            threads = [threading.Thread(target=browse, args=(server.port, c, stop, outcome))
                       for c in cookies]
            for t in threads:
                t.start()
            time.sleep(1.5)
            served_before = outcome.whole
            start = time.monotonic()
            server.proc.send_signal(signal.SIGTERM)
            try:
                code = server.proc.wait(10)
            except Exception:
                code = None
            seconds = time.monotonic() - start
            stop.set()
            for t in threads:
                t.join(30)
        finally:
            server.stop()

        print(f"\nSIGTERM after {served_before} whole replies; ended in {seconds:.2f} s, "
              f"{outcome.whole} whole replies, {outcome.refused} refused, "
              f"{len(outcome.short)} short; statuses {sorted(outcome.statuses)}")
        self.assertEqual(code, 0, "\n".join(server.output[-20:]))
        self.assertLess(seconds, 5.0)
        self.assertGreater(served_before, 20, "the load did not run")
        self.assertEqual(outcome.short, [])
        # 500: a statement stopped after the grace time; 503: a request that came after
        # SIGTERM.
        self.assertTrue(outcome.statuses <= {200, 500, 503}, outcome.statuses)
        self.assertIn(f"Freed {BROWSERS} sessions.", server.output)


if __name__ == "__main__":
    unittest.main()
