"""Limits a well-kept server has: header size (431), body size (413), malformed
requests (400), the connection cap (503), read and idle time-outs. Each is refused
with a status and a message, and the server goes on serving."""
import socket
import time
import unittest

from harness import AppwebServer


def exchange(port, data, timeout=10, shut=False):
    """Sends data on a new connection and reads until the server closes it (or the
    timeout); returns everything read."""
    with socket.create_connection(("127.0.0.1", port), timeout=timeout) as s:
        s.sendall(data)
        if shut:
            s.shutdown(socket.SHUT_WR)
        out = b""
        try:
            while True:
                chunk = s.recv(65536)
                if not chunk:
                    break
                out += chunk
        except (ConnectionResetError, socket.timeout):
            pass
        return out


def status_of(data):
    return int(data.split(b" ")[1]) if data.startswith(b"HTTP/1.") else None


class Limits(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = AppwebServer("--header-limit-bytes", "4096", "--body-limit-bytes", "10000",
                                  "--read-timeout-seconds", "1", "--idle-timeout-seconds", "1",
                                  "--max-connections", "8").start()

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()

    def assertStillServing(self):
        self.assertEqual(self.server.client().get("/favicon.ico").status, 200)

    def test_refused_requests(self):
        big_header = b"X-Big: " + b"a" * 5000 + b"\r\n"
        cases = [
            ("header over the limit", b"GET / HTTP/1.1\r\nHost: x\r\n" + big_header + b"\r\n", 431),
            ("long target", b"GET /" + b"a" * 5000 + b" HTTP/1.1\r\nHost: x\r\n\r\n", 431),
            ("body over the limit",
             b"POST /rest/customers HTTP/1.1\r\nHost: x\r\nContent-Length: 20000\r\n\r\n" + b"a" * 20000, 413),
            ("body over the limit, announced only",
             b"POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 99999999\r\n\r\n", 413),
            ("chunked body over the limit",
             b"POST / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n" +
             (b"1000\r\n" + b"a" * 4096 + b"\r\n") * 4 + b"0\r\n\r\n", 413),
            ("garbage request line", b"HELLO\r\n\r\n", 400),
            ("bad version", b"GET / HTTP/9\r\nHost: x\r\n\r\n", 400),
            ("bad header line", b"GET / HTTP/1.1\r\nno colon here\r\n\r\n", 400),
            ("bad content length", b"POST / HTTP/1.1\r\nContent-Length: abc\r\n\r\n", 400),
            ("bad chunk", b"POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", 400),
        ]
        for name, data, status in cases:
            with self.subTest(name):
                reply = exchange(self.server.port, data)
                self.assertEqual(status_of(reply), status, reply[:200])
                self.assertIn(b"Connection: close", reply)
                self.assertIn(b"<html", reply, "a message, not just a status")
        self.assertStillServing()

    def test_body_within_the_limit_is_taken(self):
        c = self.server.client()
        r = c.post_form("/", "a=" + "b" * 9000)
        self.assertEqual(r.status, 200)

    def test_expect_continue(self):
        with socket.create_connection(("127.0.0.1", self.server.port), timeout=5) as s:
            s.sendall(b"POST /favicon.ico HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\n"
                      b"Content-Length: 5\r\n\r\n")
            self.assertEqual(s.recv(4096), b"HTTP/1.1 100 Continue\r\n\r\n")
            s.sendall(b"hello")
            self.assertEqual(status_of(s.recv(65536)), 405)
        # Too large: refused at once, without "100 Continue".
        reply = exchange(self.server.port, b"POST / HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\n"
                                           b"Content-Length: 20000\r\n\r\n")
        self.assertEqual(status_of(reply), 413)

    def test_slow_request_is_cut_off(self):
        start = time.monotonic()
        reply = exchange(self.server.port, b"GET / HTTP/1.1\r\nHost: x\r\n", timeout=10)
        self.assertEqual(reply, b"")
        self.assertLess(time.monotonic() - start, 5)
        self.assertStillServing()

    def test_idle_kept_alive_connection_is_closed(self):
        with socket.create_connection(("127.0.0.1", self.server.port), timeout=10) as s:
            s.sendall(b"GET /favicon.ico HTTP/1.1\r\nHost: x\r\n\r\n")
            time.sleep(0.2)
            first = s.recv(65536)
            self.assertEqual(status_of(first), 200)
            self.assertNotIn(b"Connection: close", first, "kept alive")
            start = time.monotonic()
            rest = b""
            while True:
                chunk = s.recv(65536)
                if not chunk:
                    break
                rest += chunk
            self.assertLess(time.monotonic() - start, 5)

    def test_keep_alive_serves_several_requests(self):
        with socket.create_connection(("127.0.0.1", self.server.port), timeout=10) as s:
            f = s.makefile("rb")
            for _ in range(3):
                s.sendall(b"GET /favicon.ico HTTP/1.1\r\nHost: x\r\n\r\n")
                status = f.readline()
                self.assertIn(b" 200 ", status)
                length = 0
                while True:
                    line = f.readline()
                    if line.lower().startswith(b"content-length:"):
                        length = int(line.split(b":")[1])
                    if line in (b"\r\n", b""):
                        break
                self.assertEqual(len(f.read(length)), length)

    def test_connections_over_the_cap_get_503(self):
        held = [socket.create_connection(("127.0.0.1", self.server.port)) for _ in range(8)]
        try:
            time.sleep(0.2)
            reply = exchange(self.server.port, b"GET /favicon.ico HTTP/1.1\r\nHost: x\r\n\r\n")
            self.assertEqual(status_of(reply), 503)
        finally:
            for s in held:
                s.close()
        time.sleep(0.3)
        self.assertStillServing()


if __name__ == "__main__":
    unittest.main()
