"""Static paths: what the content folder serves, and that no path leaves it. Requests
are written byte for byte on a socket so that nothing normalises them on the way."""
import os
import shutil
import socket
import unittest

from harness import AppwebServer, copy_binary_to, temp_dir


def raw_get(port, path, extra=b""):
    """Sends 'GET <path>' exactly as given; returns (status, body)."""
    with socket.create_connection(("127.0.0.1", port), timeout=10) as s:
        s.sendall(b"GET " + path + b" HTTP/1.1\r\nHost: x\r\nConnection: close\r\n" + extra + b"\r\n")
        data = b""
        while True:
            chunk = s.recv(65536)
            if not chunk:
                break
            data += chunk
    head, _, body = data.partition(b"\r\n\r\n")
    return int(head.split(b" ")[1]), body


class StaticPaths(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = temp_dir()
        folder = cls.tmp.name
        binary = copy_binary_to(folder)
        www = os.path.join(folder, "wwwroot")
        with open(os.path.join(folder, "secret.txt"), "w") as f:
            f.write("SECRET")
        os.makedirs(os.path.join(folder, "wwwroot2"))
        with open(os.path.join(folder, "wwwroot2", "x.txt"), "w") as f:
            f.write("SECRET")
        os.makedirs(os.path.join(www, "sub"), exist_ok=True)
        with open(os.path.join(www, "sub", "page.html"), "w") as f:
            f.write("<p>inside</p>")
        os.symlink(os.path.join(folder, "secret.txt"), os.path.join(www, "out.txt"))
        os.symlink(folder, os.path.join(www, "up"))
        os.symlink(os.path.join(www, "sub", "page.html"), os.path.join(www, "in.html"))
        cls.server = AppwebServer(binary=binary).start()

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()
        cls.tmp.cleanup()

    def test_paths(self):
        cases = [
            (b"/favicon.ico", 200),
            (b"/sub/page.html", 200),
            (b"/sub/page.html?x=1", 200),
            (b"/in.html", 200),                    # a symlink inside the folder
            (b"/SUB/page.html", 404),              # names keep their case
            (b"/missing.css", 404),
            (b"/../secret.txt", 404),
            (b"/sub/../../secret.txt", 404),
            (b"/%2e%2e/secret.txt", 404),
            (b"/%2E%2E/secret.txt", 404),
            (b"/sub/%2e%2e/%2e%2e/secret.txt", 404),
            (b"/sub%2f..%2f..%2fsecret.txt", 404),
            (b"/..%5csecret.txt", 404),
            (b"/..\\secret.txt", 404),
            (b"/sub/page.html%00.txt", 404),
            (b"/%2fetc%2fhostname.txt", 404),
            (b"//etc/hostname.txt", 404),
            (b"/out.txt", 404),                    # a symlink leading out
            (b"/up/secret.txt", 404),              # through a symlinked folder
            (b"/../wwwroot2/x.txt", 404),
            (b"/%c0%ae%c0%ae/secret.txt", 404),    # overlong UTF-8 dots are no dots, and no file
        ]
        for path, status in cases:
            with self.subTest(path=path):
                got, body = raw_get(self.server.port, path)
                self.assertEqual(got, status)
                self.assertNotIn(b"SECRET", body)
        # The server is still there.
        self.assertEqual(raw_get(self.server.port, b"/favicon.ico")[0], 200)

    def test_jquery_is_served_beside_the_page(self):
        r = self.server.client().get("/js/jquery.js")
        self.assertEqual(r.status, 200)
        self.assertIn(b"jQuery", r.body[:2000])

    def test_only_get_and_head_fetch_files(self):
        r = self.server.client().request("POST", "/favicon.ico", body=b"x")
        self.assertEqual(r.status, 405)
        self.assertEqual(r.header("Allow"), "GET, HEAD")


if __name__ == "__main__":
    unittest.main()
