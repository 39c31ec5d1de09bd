"""The process: --help, port.ini beside the executable, a port that cannot be bound,
and the orderly end on SIGTERM and SIGINT with every session freed."""
import os
import signal
import socket
import subprocess
import threading
import time
import unittest

from harness import (APPWEB_BIN, RUNAWAY_SELECT, SLOW_SELECT, SLOW_SELECT_END, SLOW_SERVER_ARGS, AppwebServer, copy_binary_to,
                     temp_dir)


def free_port():
    with socket.socket() as s:
        s.bind(("0.0.0.0", 0))
        return s.getsockname()[1]


class Process(unittest.TestCase):
    def test_help_lists_the_settings(self):
        out = subprocess.run([APPWEB_BIN, "--help"], capture_output=True, text=True, timeout=10)
        self.assertEqual(out.returncode, 0)
        for text in ("--port", "--db", "--session-timeout-seconds", "--worker-threads",
                     "APPWEB_PORT", "--header-limit-bytes"):
            self.assertIn(text, out.stdout)

    def test_bad_option_is_an_error(self):
        out = subprocess.run([APPWEB_BIN, "--port", "http"], capture_output=True, text=True,
                             timeout=10)
        self.assertEqual(out.returncode, 2)
        self.assertIn("Error: ", out.stderr)
        self.assertIn("--port", out.stderr)

    def test_port_ini(self):
        port = free_port()
        cases = [
            # port.ini text, extra arguments, expected port (None: the system's), lines expected
            ("[PORTS]\r\nPort=%d\r\n" % port, [], port, []),
            ("[PORTS]\nSSLPort=0\n", [], None, ["Warning: Port has been assigned by system."]),
            ("[PORTS]\nPort=%d\nSSLPort=8443\n" % port, [], port, ["HTTPS is not supported yet"]),
            ("[PORTS]\nPort=1\n", ["--port", "0"], None, []),   # the option wins
        ]
        for text, args, expected, lines in cases:
            with self.subTest(ini=text, args=args), temp_dir() as folder:
                binary = copy_binary_to(folder)
                with open(os.path.join(folder, "port.ini"), "w", newline="") as f:
                    f.write(text)
                server = AppwebServer(*args, binary=binary, use_port_zero=False)
                with server:
                    if expected is not None:
                        self.assertEqual(server.port, expected)
                    else:
                        self.assertNotIn(server.port, (0, 8888, 1))
                    self.assertEqual(server.client().get("/favicon.ico").status, 200)
                    for line in lines:
                        self.assertTrue(any(line in o for o in server.output), server.output)

    def test_port_in_use_is_reported_and_logged(self):
        with temp_dir() as folder, socket.socket() as taken:
            taken.bind(("0.0.0.0", 0))
            taken.listen(1)
            port = taken.getsockname()[1]
            binary = copy_binary_to(folder)
            log = os.path.join(folder, "appweb.log")
            for attempt in (1, 2):
                out = subprocess.run([binary, "--port", str(port)], capture_output=True,
                                     timeout=20)
                self.assertNotEqual(out.returncode, 0, "no listener: the process ends")
                console = (out.stdout + out.stderr).decode()
                self.assertIn("Error: ", console)
                self.assertNotIn("HTTP Server is active", console)
            with open(log, "rb") as f:
                data = f.read()
            self.assertFalse(data.startswith(b"\xff\xfe"), "no byte-order mark")
            text = data.decode("utf-16-le")
            lines = text.split("\r\n")
            self.assertEqual(lines[-1], "", "every line ends in CR LF")
            self.assertEqual(len(lines), 3, "appended, not overwritten")
            for line in lines[:2]:
                self.assertRegex(line, r"^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d Error: .*in use")

    def test_sigterm_and_sigint_free_every_session(self):
        for sig in (signal.SIGTERM, signal.SIGINT):
            with self.subTest(signal=sig):
                server = AppwebServer().start()
                for _ in range(3):
                    server.client().start_session()
                server.client().get("/")  # a fourth, never come back
                code = server.stop(sig)
                self.assertEqual(code, 0)
                self.assertIn("Freed 4 sessions.", server.output)

    def sigterm_during(self, target, grace_seconds, *args):
        """Sends SIGTERM while one session's request for target runs; gives the exit
        code and the request's outcome."""
        server = AppwebServer("--shutdown-grace-seconds", str(grace_seconds), *args).start()
        c = server.client()
        c.start_session()
        result = {}

        def run():
            try:
                r = c.get(target)
                result["status"], result["text"] = r.status, r.body.decode("utf-8", "replace")
            except Exception as e:  # noqa: BLE001 - reported by the caller's assertion
                result["error"] = repr(e)

        t = threading.Thread(target=run)
        t.start()
        time.sleep(0.5)
        code = server.stop(signal.SIGTERM)
        t.join(30)
        self.assertIn("Freed 1 session.", server.output)
        return code, result

    def test_shutdown_waits_for_a_running_request(self):
        # A grace time well beyond the select's two seconds: the request ends by its own
        # time limit, not by the shutdown.
        code, result = self.sigterm_during(SLOW_SELECT, 60, *SLOW_SERVER_ARGS)
        self.assertEqual(code, 0)
        self.assertEqual(result.get("status"), 500, result)
        self.assertIn(SLOW_SELECT_END, result.get("text", ""), "it ran to its own end")

    def test_request_outliving_the_grace_period_is_stopped_and_answered(self):
        code, result = self.sigterm_during(RUNAWAY_SELECT, 0)
        self.assertEqual(code, 0)
        self.assertEqual(result.get("status"), 500, f"its statement was stopped: {result}")
        self.assertNotIn(SLOW_SELECT_END, result.get("text", ""), "stopped by the shutdown")


if __name__ == "__main__":
    unittest.main()
