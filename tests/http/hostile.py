"""Shared frame of the hostile-request tests: one appweb on a free port serving a copy
of the database (--db) and a copy of the content folder (--wwwroot) that has a secret
file beside it and a link pointing out of it; a raw-socket sender for requests that no
well-behaved client library would send; and the checks every case ends with: the
database file is unchanged (sha256) and the session's next request is served.
"""
import hashlib
import json
import os
import shutil
import socket
import unittest

import harness

SECRET = b"TOP-SECRET-7f3a"
JSON_TYPE = "text/json; charset=utf-8"


def sha256(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


class HostileCase(unittest.TestCase):
    # Extra command-line settings of the server, per test class.
    server_args = ()

    @classmethod
    def setUpClass(cls):
        cls.tmp = harness.temp_dir()
        root = cls.tmp.name
        cls.db = os.path.join(root, "Northwind.db")
        shutil.copy2(os.path.join(harness.BUILD_DIR, "Northwind.db"), cls.db)
        cls.db_sha = sha256(cls.db)
        cls.wwwroot = os.path.join(root, "site", "wwwroot")
        shutil.copytree(os.path.join(harness.BUILD_DIR, "wwwroot"), cls.wwwroot)
        # Files a request must never reach: beside the content folder, and behind a
        # link inside it.
        for path in (os.path.join(root, "site", "secret.txt"), os.path.join(root, "secret.txt")):
            with open(path, "wb") as f:
                f.write(SECRET)
        os.symlink(os.path.join(root, "secret.txt"), os.path.join(cls.wwwroot, "link.txt"))
        cls.server = harness.AppwebServer("--db", cls.db, "--wwwroot", cls.wwwroot,
                                          *cls.server_args).start()
        cls.client = cls.server.client()
        cls.client.start_session()

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()
        cls.tmp.cleanup()

    def raw(self, data, timeout=10):
        """Sends bytes as they are on a new connection, then reads until the server
        closes it (or stops sending); returns (status or None, whole reply bytes)."""
        with socket.create_connection(("127.0.0.1", self.server.port), timeout=timeout) as s:
            s.sendall(data)
            try:
                s.shutdown(socket.SHUT_WR)
            except OSError:
                pass
            out = b""
            while True:
                try:
                    chunk = s.recv(65536)
                except (ConnectionResetError, socket.timeout):
                    break
                if not chunk:
                    break
                out += chunk
        head = out.split(b"\r\n", 1)[0].split(b" ")
        status = int(head[1]) if len(head) >= 2 and head[1].isdigit() else None
        return status, out

    def session_headers(self):
        return b"Host: 127.0.0.1\r\nCookie: " + harness.COOKIE.encode() + b"=" + \
            self.client.cookie.encode() + b"\r\n"

    def assert_unharmed(self, what=""):
        """The server still runs, the session's next request is a normal page, and the
        database file is byte for byte what it was."""
        self.assertIsNone(self.server.proc.poll(), f"{what}: the server has ended")
        reply = self.client.get("/rest/customers?rp=1")
        self.assertEqual(reply.status, 200, f"after {what}: {reply.body[:300]!r}")
        self.assertTrue(reply.text.endswith(',"title":"Customers","total":91,"page":1}'),
                        f"after {what}: {reply.text[-200:]}")
        self.assertEqual(sha256(self.db), self.db_sha, f"{what}: the database file changed")

    def assert_error_page(self, reply, status, what, *shown):
        """reply is an HTML page with the status that says in words what went wrong."""
        self.assertEqual(reply.status, status, f"{what}: {reply.body[:400]!r}")
        self.assertTrue((reply.header("Content-Type") or "").startswith("text/html"), what)
        text = reply.text
        start = text.find('<p id="message">')
        self.assertGreaterEqual(start, 0, f"{what}: no message in {text[:400]}")
        message = text[start + len('<p id="message">'):text.find("</p>", start)]
        self.assertGreater(len(message.strip()), 10, f"{what}: {message!r}")
        for s in shown:
            self.assertIn(s, message, what)
        return message

    def json_page(self, reply, what):
        """reply is a JSON page; returns it parsed."""
        self.assertEqual(reply.status, 200, f"{what}: {reply.body[:400]!r}")
        self.assertEqual(reply.header("Content-Type"), JSON_TYPE, what)
        return json.loads(reply.body.decode("utf-8"))
