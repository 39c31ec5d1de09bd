"""Hostile requests at the HTTP level, sent as raw bytes to the real binary: paths that
try to leave the content folder, request lines and headers that are not HTTP, headers
and bodies over the limits, and session cookies that are garbage. Each gets its status
(never a file from outside the content folder, never a crash), and after each the
session's next request is served and the database file is unchanged."""
import unittest

from hostile import SECRET, HostileCase

HEADER_LIMIT = 4096
BODY_LIMIT = 65536


class HostileHttp(HostileCase):
    server_args = ("--header-limit-bytes", str(HEADER_LIMIT),
                   "--body-limit-bytes", str(BODY_LIMIT))

    def get_raw(self, target, extra=b""):
        return self.raw(b"GET " + target + b" HTTP/1.1\r\n" + self.session_headers() + extra +
                        b"Connection: close\r\n\r\n")

    def test_paths_never_leave_the_content_folder(self):
        # The secret lies beside wwwroot and one level above it; link.txt inside
        # wwwroot points at it. A path with a static file's extension is a file
        # request; any other path is the session's, where only "/" and the services
        # are anything but 404.
        cases = [
            b"/../secret.txt",
            b"/../../secret.txt",
            b"/css/../../secret.txt",
            b"/%2e%2e/secret.txt",
            b"/%2E%2E/%2e%2e/secret.txt",
            b"/css/..%2f..%2fsecret.txt",
            b"/css%2f..%2f..%2fsecret.txt",
            b"/..%5csecret.txt",
            b"/..\\secret.txt",
            b"/css\\..\\..\\secret.txt",
            b"/.%2e/secret.txt",
            b"/link.txt",
            b"/css/app.css%00.txt",
            b"/secret.txt%00.css",
            b"//etc/passwd",
            b"/etc/passwd",
            b"//etc/hosts.txt",
            b"/%2fetc%2fhosts.txt",
            b"/../../../../../../etc/hosts.txt",
            b"/Northwind.db",
            b"/../Northwind.db",
            b"../secret.txt",
            b"http://127.0.0.1/../secret.txt",
            b"/.hidden.txt",
            b"/%",
            b"/%zz.txt",
            b"/css/%c0%ae%c0%ae/secret.txt",
        ]
        for target in cases:
            with self.subTest(target=target):
                status, reply = self.get_raw(target)
                self.assertEqual(status, 404, reply[:300])
                self.assertNotIn(SECRET, reply)
                self.assertNotIn(b"root:", reply)
                self.assert_unharmed(repr(target))
        # The same files under their own names are served, so the 404s above are not
        # a content folder that serves nothing.
        status, reply = self.get_raw(b"/css/app.css")
        self.assertEqual(status, 200, reply[:300])

    def test_a_nul_in_the_request_line_is_a_bad_request(self):
        for target in (b"/css/app.css\x00.txt", b"/rest/customers?company=\x00"):
            with self.subTest(target=target):
                status, reply = self.get_raw(target)
                self.assertEqual(status, 400, reply[:300])
                self.assert_unharmed(repr(target))

    def test_malformed_requests_are_bad_requests(self):
        cookie = self.session_headers()
        cases = [
            b"GARBAGE\r\n\r\n",
            b"GET\r\n\r\n",
            b"GET /\r\n\r\n",
            b"GET / HTTP/9.9\r\n\r\n",
            b"GET / HTTP/1.1 extra\r\n\r\n",
            b"GET  / HTTP/1.1\r\n\r\n",
            b"GET / HTTP/1.1\r\nno colon here\r\n\r\n",
            b"GET / HTTP/1.1\r\n: no name\r\n\r\n",
            b"GET / HTTP/1.1\rHost: x\r\n\r\n",
            b"G\x00T / HTTP/1.1\r\n\r\n",
            b"GET / HTTP/1.1\r\nHost: \x01\x02\r\n\r\n",
            b"POST /rest/customers HTTP/1.1\r\n" + cookie + b"Content-Length: abc\r\n\r\n",
            b"POST /rest/customers HTTP/1.1\r\n" + cookie + b"Content-Length: -1\r\n\r\n",
            b"POST /rest/customers HTTP/1.1\r\n" + cookie +
            b"Content-Length: 5\r\nContent-Length: 6\r\n\r\nabcdef",
            b"POST /rest/customers HTTP/1.1\r\n" + cookie +
            b"Transfer-Encoding: chunked\r\n\r\nzz\r\nabc\r\n0\r\n\r\n",
            b"POST /rest/customers HTTP/1.1\r\n" + cookie +
            b"Transfer-Encoding: chunked\r\n\r\nffffffffffffffffff\r\n",
            # A TLS client hello on the plain port.
            b"\x16\x03\x01\x00\xa5\x01\x00\x00\xa1\x03\x03" + bytes(32),
        ]
        for request in cases:
            with self.subTest(request=request[:60]):
                status, reply = self.raw(request)
                self.assertEqual(status, 400, reply[:300])
                self.assertIn(b'<p id="message">', reply)
                self.assert_unharmed(repr(request[:60]))

    def test_requests_over_the_limits(self):
        cookie = self.session_headers()
        big = HEADER_LIMIT + 100
        cases = [
            (431, b"GET /" + b"a" * big + b" HTTP/1.1\r\n\r\n"),
            (431, b"GET /rest/customers?company=" + b"a" * big + b" HTTP/1.1\r\n" + cookie + b"\r\n"),
            (431, b"GET / HTTP/1.1\r\n" + cookie + b"X-Big: " + b"b" * big + b"\r\n\r\n"),
            (431, b"GET / HTTP/1.1\r\n" + cookie + b"X-Many: 1\r\n" * (3 * big // 11) + b"\r\n"),
            (431, b"GET / HTTP/1.1\r\nCookie: IW_MyApp=" + b"c" * big + b"\r\n\r\n"),
            (413, b"POST /rest/customers HTTP/1.1\r\n" + cookie +
             b"Content-Type: application/x-www-form-urlencoded\r\n"
             b"Content-Length: " + str(BODY_LIMIT + 1).encode() + b"\r\n\r\n" +
             b"x" * (BODY_LIMIT + 1)),
            # Refused on the header alone: the body is never sent.
            (413, b"POST /rest/sqlselect HTTP/1.1\r\n" + cookie +
             b"Content-Length: 99999999999999\r\n\r\n"),
            (413, b"POST /rest/sqlselect HTTP/1.1\r\n" + cookie +
             b"Transfer-Encoding: chunked\r\n\r\n" +
             (b"4000\r\n" + b"y" * 0x4000 + b"\r\n") * (BODY_LIMIT // 0x4000 + 1) + b"0\r\n\r\n"),
        ]
        for expected, request in cases:
            with self.subTest(expected=expected, request=request[:50]):
                status, reply = self.raw(request)
                self.assertEqual(status, expected, reply[:300])
                self.assertIn(b'<p id="message">', reply)
                self.assert_unharmed(repr(request[:50]))
        # Just under the limits is served.
        form = b"tblNames=customers&rp=1&x=" + b"z" * (BODY_LIMIT - 40)
        status, reply = self.raw(b"POST /rest/sqlselect HTTP/1.1\r\n" + cookie +
                                 b"Content-Type: application/x-www-form-urlencoded\r\n"
                                 b"Connection: close\r\n"
                                 b"Content-Length: " + str(len(form)).encode() + b"\r\n\r\n" + form)
        self.assertEqual(status, 200, reply[:300])

    def test_garbage_session_cookies_are_refused_cleanly(self):
        # A cookie naming no session is refused with 500 and removed; one with nothing
        # before its "_" names none at all and starts a new session.
        cases = [(500, b"\xff\xfe_1"), (500, b"%00_%00"), (500, b"../../etc/passwd_1"),
                 (500, b"0" * 200 + b"_1"), (500, b"'; DROP TABLE customers; --_1"),
                 (500, b"\"quoted\""), (200, b"_"), (200, b"_1")]
        for expected, cookie in cases:
            with self.subTest(cookie=cookie):
                status, reply = self.raw(b"GET /rest/customers HTTP/1.1\r\nHost: x\r\n"
                                         b"Connection: close\r\nCookie: IW_MyApp=" + cookie +
                                         b"\r\n\r\n")
                self.assertEqual(status, expected, reply[:300])
                self.assertIn(b"Content-Type: text/html", reply)
                if expected == 500:
                    self.assertIn(b'<p id="message">', reply)
                self.assert_unharmed(repr(cookie))

if __name__ == "__main__":
    unittest.main()
