"""A small asyncio HTTP/1.1 client for the proof benchmarks: one keep-alive connection
per browser, the IW_MyApp cookie kept as a browser keeps it, and every reply checked
whole (status line, headers, a body exactly as long as Content-Length says).

The standard library's http.client costs a thread per connection and far more CPU per
request; the load scripts need a few hundred connections driven from one core, so they
speak HTTP on raw asyncio streams. Only what appweb sends is understood: replies carry
Content-Length (never chunked), and Connection: close when the server ends the
connection.
"""
import asyncio
import os
import re
import sys
import time
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "http"))
import harness  # noqa: E402,F401  (re-exported for the scripts)

COOKIE = "IW_MyApp"
_STATUS = re.compile(rb"HTTP/1\.[01] (\d{3})")


class ReplyError(Exception):
    """A reply that is not whole HTTP: a short body, a bad status line."""


class Reply:
    __slots__ = ("status", "headers", "body", "seconds")

    def __init__(self, status, headers, body, seconds):
        self.status = status
        self.headers = headers  # dict of lower-case name -> last value
        self.body = body        # bytes, decoded from gzip/deflate when it was compressed
        self.seconds = seconds  # from the first byte sent to the last byte received


def rss_kib(pid):
    """Resident memory of a process (VmRSS) in KiB, with its anonymous and file parts."""
    fields = {}
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            name, _, rest = line.partition(":")
            if name in ("VmRSS", "RssAnon", "RssFile", "RssShmem", "VmHWM", "Threads"):
                fields[name] = int(rest.split()[0])
    return fields


def cpu_seconds(pid):
    """User and system CPU time a process has used so far, in seconds."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def pss_kib(pid):
    """Proportional set size (Pss) in KiB: pages mapped more than once, such as the
    database file mapped by every connection, counted once in all."""
    with open(f"/proc/{pid}/smaps_rollup") as f:
        for line in f:
            if line.startswith("Pss:"):
                return int(line.split()[1])
    return 0


class Browser:
    """One browser: one kept-alive connection (opened again when the server closes it)
    and the session cookie."""

    def __init__(self, port, host="127.0.0.1", gzip=True, timeout=30.0):
        self.host = host
        self.port = port
        self.gzip = gzip
        self.timeout = timeout
        self.cookie = None
        self._reader = None
        self._writer = None

    async def close(self):
        if self._writer is not None:
            self._writer.close()
            try:
                await self._writer.wait_closed()
            except (OSError, ConnectionError):
                pass
        self._reader = self._writer = None

    async def request(self, method, target, form=None):
        """Sends one request and reads its whole reply; raises ReplyError for a reply
        that is not whole, OSError/asyncio errors for a failed connection."""
        return await asyncio.wait_for(self._request(method, target, form), self.timeout)

    async def _request(self, method, target, form):
        lines = [f"{method} {target} HTTP/1.1", f"Host: {self.host}:{self.port}"]
        if self.gzip:
            lines.append("Accept-Encoding: gzip, deflate")
        if self.cookie is not None:
            lines.append(f"Cookie: {COOKIE}={self.cookie}")
        body = b""
        if form is not None:
            body = form.encode("utf-8")
            lines.append("Content-Type: application/x-www-form-urlencoded; charset=UTF-8")
            lines.append(f"Content-Length: {len(body)}")
        data = ("\r\n".join(lines) + "\r\n\r\n").encode("latin-1") + body
        if self._writer is None:
            self._reader, self._writer = await asyncio.open_connection(self.host, self.port)
        start = time.perf_counter()
        try:
            self._writer.write(data)
            await self._writer.drain()
            head = await self._reader.readuntil(b"\r\n\r\n")
            m = _STATUS.match(head)
            if not m:
                raise ReplyError(f"bad status line: {head[:80]!r}")
            headers = {}
            set_cookies = []
            for line in head.split(b"\r\n")[1:]:
                if not line:
                    continue
                name, _, value = line.partition(b":")
                name = name.strip().lower().decode("latin-1")
                value = value.strip().decode("latin-1")
                headers[name] = value
                if name == "set-cookie":
                    set_cookies.append(value)
            length = int(headers.get("content-length", "0"))
            try:
                raw = await self._reader.readexactly(length) if length else b""
            except asyncio.IncompleteReadError as e:
                raise ReplyError(f"short body: {len(e.partial)} of {length} bytes") from None
            seconds = time.perf_counter() - start
        except BaseException:
            await self.close()
            raise
        if headers.get("connection", "").lower() == "close":
            await self.close()
        for v in set_cookies:
            name, _, rest = v.partition("=")
            if name.strip() != COOKIE:
                continue
            value = rest.split(";")[0]
            low = v.lower()
            removed = value == "" or "max-age=0" in low or "expires=thu, 01 jan 1970" in low
            self.cookie = None if removed else value
        encoding = headers.get("content-encoding", "")
        if encoding in ("gzip", "x-gzip"):
            raw = zlib.decompress(raw, 16 + zlib.MAX_WBITS)
        elif encoding in ("deflate", "x-deflate"):
            raw = zlib.decompress(raw)
        return Reply(int(m.group(1)), headers, raw, seconds)

    async def get(self, target):
        return await self.request("GET", target)

    async def post(self, target, form):
        return await self.request("POST", target, form)


def percentile(sorted_values, p):
    """The p-th percentile (0..100) of already sorted values, nearest rank."""
    if not sorted_values:
        return float("nan")
    k = max(0, min(len(sorted_values) - 1, int(round(p / 100.0 * len(sorted_values) + 0.5)) - 1))
    return sorted_values[k]


def raise_fd_limit(wanted):
    """Raises this process's open-file limit towards wanted (children inherit it)."""
    import resource
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    target = min(hard, max(soft, wanted))
    if target > soft:
        resource.setrlimit(resource.RLIMIT_NOFILE, (target, hard))
    return target
