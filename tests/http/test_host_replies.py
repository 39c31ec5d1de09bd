"""Headers of replies: compression (threshold, types, gzip over deflate, x-gzip,
Vary), X-UA-Compatible on HTML pages only, Last-Modified and 304, HEAD."""
import gzip
import os
import shutil
import tempfile
import unittest
import zlib

from harness import AppwebServer

FILES = {
    "t1023.txt": b"a" * 1023,
    "t1024.txt": b"a" * 1024,
    "big.css": b"body { color: red; }\n" * 200,
    "big.js": b"var x = 1;\n" * 200,
    "big.json": b'{"a": 1}\n' * 200,
    "big.html": b"<p>hello</p>\n" * 200,
    "big.png": b"\x89PNG" + b"\0" * 4000,
}


class Replies(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.root = tempfile.mkdtemp(prefix="appweb-www-")
        for name, data in FILES.items():
            with open(os.path.join(cls.root, name), "wb") as f:
                f.write(data)
        cls.server = AppwebServer("--wwwroot", cls.root).start()

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()
        shutil.rmtree(cls.root)

    def test_compression_rules(self):
        cases = [
            # file, Accept-Encoding, encoding expected (None: sent as it is)
            ("t1024.txt", "gzip, deflate", "gzip"),
            ("t1023.txt", "gzip, deflate", None),
            ("t1024.txt", "deflate", "deflate"),
            ("t1024.txt", "GZip", "gzip"),
            ("t1024.txt", "x-gzip", "x-gzip"),
            ("t1024.txt", "x-deflate", "x-deflate"),
            ("t1024.txt", "br", None),
            ("t1024.txt", None, None),
            ("big.css", "gzip", "gzip"),
            ("big.js", "deflate, gzip", "gzip"),
            ("big.html", "gzip", "gzip"),
            ("big.json", "gzip", None),      # application/json is not text/*
            ("big.png", "gzip", None),
        ]
        for name, accept, encoding in cases:
            with self.subTest(file=name, accept=accept):
                headers = {"Accept-Encoding": accept} if accept else {"Accept-Encoding": "identity"}
                r = self.server.client().get("/" + name, headers=headers)
                self.assertEqual(r.status, 200)
                self.assertEqual(r.header("Content-Encoding"), encoding)
                self.assertEqual(int(r.header("Content-Length")), len(r.body))
                if encoding is None:
                    self.assertEqual(r.body, FILES[name])
                    self.assertIsNone(r.header("Vary"))
                    continue
                self.assertEqual(r.header("Vary"), "Accept-Encoding")
                if "gzip" in encoding:
                    self.assertEqual(gzip.decompress(r.body), FILES[name])
                else:
                    self.assertEqual(zlib.decompress(r.body), FILES[name])  # zlib-wrapped

    def test_edited_file_is_compressed_afresh(self):
        path = os.path.join(self.root, "edited.css")
        for version in (b"a { }\n" * 300, b"b { color: blue; }\n" * 300):
            with open(path, "wb") as f:
                f.write(version)
            for _ in range(2):
                r = self.server.client().get("/edited.css", headers={"Accept-Encoding": "gzip"})
                self.assertEqual(gzip.decompress(r.body), version)

    def test_content_types_and_ua_compatible(self):
        cases = [
            ("/big.css", "text/css"),
            ("/big.js", "application/x-javascript"),
            ("/big.png", "image/png"),
            ("/big.html", "text/html"),
        ]
        for path, content_type in cases:
            with self.subTest(path=path):
                r = self.server.client().get(path)
                self.assertEqual(r.header("Content-Type"), content_type)
                self.assertIsNone(r.header("X-UA-Compatible"))
                self.assertIsNotNone(r.header("Last-Modified"))
                self.assertIsNone(r.header("Set-Cookie"), "static files need no session")
        page = self.server.client().get("/")
        self.assertEqual(page.header("X-UA-Compatible"), "IE=EDGE")

    def test_not_modified(self):
        c = self.server.client()
        first = c.get("/big.css")
        modified = first.header("Last-Modified")
        again = c.get("/big.css", headers={"If-Modified-Since": modified})
        self.assertEqual(again.status, 304)
        self.assertEqual(again.body, b"")
        older = c.get("/big.css", headers={"If-Modified-Since": "Thu, 01 Jan 1998 00:00:00 GMT"})
        self.assertEqual(older.status, 200)
        broken = c.get("/big.css", headers={"If-Modified-Since": "not a date"})
        self.assertEqual(broken.status, 200)

    def test_head_has_headers_but_no_body(self):
        r = self.server.client().request("HEAD", "/big.css")
        self.assertEqual(r.status, 200)
        self.assertEqual(int(r.header("Content-Length")), len(FILES["big.css"]))
        self.assertEqual(r.body, b"")

    def test_data_service_reply_is_json_without_ua_compatible(self):
        c = self.server.client()
        c.start_session()
        r = c.get("/rest/customers?page=1&rp=20", headers={"Accept-Encoding": "gzip, deflate"})
        self.assertEqual(r.status, 200)
        self.assertEqual(r.header("Content-Type"), "text/json; charset=utf-8")
        self.assertIsNone(r.header("X-UA-Compatible"))
        self.assertEqual(r.header("Content-Encoding"), "gzip")
        self.assertEqual(r.header("Vary"), "Accept-Encoding")
        self.assertTrue(gzip.decompress(r.body).startswith(b"{"))
        self.assertIsNotNone(r.header("Set-Cookie"))


if __name__ == "__main__":
    unittest.main()
