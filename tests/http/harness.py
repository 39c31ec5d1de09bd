"""Starts the real appweb binary on a free port and talks HTTP to it.

Every HTTP test uses this: AppwebServer runs the binary named by APPWEB_BIN (set by
CTest) with --port 0, reads the start-up line for the port the system chose, and stops
the process with SIGTERM. Client keeps the session cookie like a browser does.
"""
import http.client
import os
import re
import shutil
import signal
import subprocess
import tempfile
import threading
import time
import urllib.parse

APPWEB_BIN = os.environ.get("APPWEB_BIN") or os.path.join(
    os.path.dirname(__file__), "..", "..", "build", "appweb")
BUILD_DIR = os.environ.get("APPWEB_BUILD_DIR") or os.path.dirname(os.path.abspath(APPWEB_BIN))
COOKIE = "IW_MyApp"
PORT_LINE = re.compile(r"HTTP Server is active on port: (\d+)")

# Ten billion rows: only the query time limit or the shutdown ends it.
RUNAWAY_SELECT = "/rest/sqlselect?" + urllib.parse.urlencode(
    {"fldNames": "COUNT(*)",
     "tblNames": "[Order Details] a, [Order Details] b, [Order Details] c"})
# For the tests that need a request to be still running at a given moment and then to end
# by itself: the runaway select on a server started with SLOW_SERVER_ARGS runs until its
# time limit, two seconds of the clock however loaded the machine is (a select that merely
# takes two seconds of work here takes a minute on a busy machine). It is answered 500 with
# SLOW_SELECT_END in the message.
SLOW_SELECT = RUNAWAY_SELECT
SLOW_SELECT_MS = 2000
SLOW_SERVER_ARGS = ("--query-time-limit-ms", str(SLOW_SELECT_MS))
SLOW_SELECT_END = "time limit"


def pg_state():
    """The PostgreSQL cluster the tests run against, when CTest gives one (the tests of
    the server backend): the KEY=VALUE lines scripts/pg-cluster.sh wrote, as a dict;
    None when the tests run on the embedded database."""
    path = os.environ.get("APPWEB_PG_STATE")
    if not path:
        return None
    state = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            key, sep, value = line.rstrip("\n").partition("=")
            if sep:
                state[key] = value.strip('"')
    return state


class AppwebServer:
    """The binary, started with the given arguments; a context manager. Under a
    PostgreSQL cluster (pg_state()) it serves the cluster's Northwind unless the
    arguments name another database."""

    def __init__(self, *args, binary=None, cwd=None, env=None, use_port_zero=True):
        self.binary = binary or APPWEB_BIN
        self.args = list(args)
        if use_port_zero and "--port" not in self.args:
            self.args = ["--port", "0"] + self.args
        self.cwd = cwd
        self.env = dict(os.environ, **(env or {}))
        pg = pg_state()
        if pg and "--db" not in self.args:
            self.args += ["--db", pg["PG_URI"]]
            self.env.setdefault("PGPASSFILE", pg["PGPASSFILE"])
        self.proc = None
        self.port = None
        self.output = []  # every line the process wrote, stdout and stderr merged
        self._reader = None

    def start(self, timeout=20):
        self.proc = subprocess.Popen([self.binary] + self.args, cwd=self.cwd, env=self.env,
                                     stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                     stdin=subprocess.DEVNULL, text=True, encoding="utf-8",
                                     errors="replace")
        found = threading.Event()

        def read():
            for line in self.proc.stdout:
                self.output.append(line.rstrip("\r\n"))
                m = PORT_LINE.search(line)
                if m and self.port is None:
                    self.port = int(m.group(1))
                    found.set()
            found.set()

        self._reader = threading.Thread(target=read, daemon=True)
        self._reader.start()
        found.wait(timeout)
        if self.port is None:
            self.stop()
            raise RuntimeError("appweb did not start: " + "\n".join(self.output))
        return self

    def stop(self, sig=signal.SIGTERM, timeout=15):
        """Ends the process; returns its exit code."""
        if self.proc is None:
            return None
        if self.proc.poll() is None:
            self.proc.send_signal(sig)
            try:
                self.proc.wait(timeout)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        if self._reader:
            self._reader.join(5)
        if self.proc.stdout:
            self.proc.stdout.close()
        return self.proc.returncode

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()

    def client(self):
        return Client(self.port)


class Reply:
    def __init__(self, status, headers, body):
        self.status = status
        self.headers = headers  # list of (name, value) as sent
        self.body = body        # bytes

    def header(self, name):
        for k, v in self.headers:
            if k.lower() == name.lower():
                return v
        return None

    def headers_named(self, name):
        return [v for k, v in self.headers if k.lower() == name.lower()]

    @property
    def text(self):
        return self.body.decode("utf-8")


class Client:
    """One browser: keeps the IW_MyApp cookie it is given and sends it back."""

    def __init__(self, port, host="127.0.0.1"):
        self.port = port
        self.host = host
        self.cookie = None  # the cookie's value, or None

    def request(self, method, target, body=None, headers=None, timeout=30):
        h = dict(headers or {})
        if self.cookie is not None and "Cookie" not in h:
            h["Cookie"] = COOKIE + "=" + self.cookie
        conn = http.client.HTTPConnection(self.host, self.port, timeout=timeout)
        try:
            conn.request(method, target, body=body, headers=h)
            r = conn.getresponse()
            reply = Reply(r.status, r.getheaders(), r.read())
        finally:
            conn.close()
        for v in reply.headers_named("Set-Cookie"):
            name, _, rest = v.partition("=")
            if name.strip() != COOKIE:
                continue
            value = rest.split(";")[0]
            removed = value == "" or "max-age=0" in v.lower() or "expires=thu, 01 jan 1970" in v.lower()
            self.cookie = None if removed else value
        return reply

    def get(self, target, **kw):
        return self.request("GET", target, **kw)

    def post_form(self, target, form_body, **kw):
        headers = dict(kw.pop("headers", {}) or {})
        headers.setdefault("Content-Type", "application/x-www-form-urlencoded")
        return self.request("POST", target, body=form_body, headers=headers, **kw)

    def start_session(self):
        """The browser's start exchange: the start page sets the cookie, the second
        request shows the page and makes the session live."""
        first = self.get("/")
        assert self.cookie is not None, "the start page set no session cookie"
        page = self.get("/")
        return first, page


def copy_binary_to(folder):
    """A runnable copy of the build (binary, importer, wwwroot, database) in folder, for
    tests that put files such as port.ini beside the executable."""
    shutil.copy2(APPWEB_BIN, os.path.join(folder, "appweb"))
    importer = os.path.join(os.path.dirname(APPWEB_BIN), "appweb-import")
    if os.path.exists(importer):
        shutil.copy2(importer, os.path.join(folder, "appweb-import"))
    shutil.copytree(os.path.join(BUILD_DIR, "wwwroot"), os.path.join(folder, "wwwroot"))
    db = os.path.join(BUILD_DIR, "Northwind.db")
    if os.path.exists(db):
        shutil.copy2(db, os.path.join(folder, "Northwind.db"))
    return os.path.join(folder, "appweb")


def temp_dir():
    return tempfile.TemporaryDirectory(prefix="appweb-test-")


def sanitized():
    """Whether the server under test is the sanitizer build (scripts/test-sanitize.sh sets
    ASAN_OPTIONS for it). Its allocator keeps freed blocks in quarantine, so its resident
    size counts what was freed too: memory bounds are the release build's to prove."""
    return "ASAN_OPTIONS" in os.environ


def rss_kib(pid):
    """The resident size of a process, in KiB (VmRSS)."""
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def wait_until(predicate, timeout=10, step=0.05):
    end = time.time() + timeout
    while time.time() < end:
        if predicate():
            return True
        time.sleep(step)
    return predicate()


def free_port():
    """A loopback port that nothing listens on (free a moment ago)."""
    import socket
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]
