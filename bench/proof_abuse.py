#!/usr/bin/env python3
"""The server under cheap abuse, at its default settings: after (or during) each
attack a new browser is served, measured beside the same browser on the idle server
just before it (the reference, same run). Scenarios (pick with --only NAME,...):

  nocookie   20,000 requests without a cookie; then a new browser's start, page and
             Query each answer 200 within a second
  sessions   10,000 two-request sessions from one address; the same
  trickle    10,064 connections that get 431 and then send a byte every 1.5 s; a new
             browser is served within 3 s while they trickle
  runaways   32 sessions running runaway cross joins (the per-address bound off, so
             the worker bound is what is tested); another session's Query p99 < 0.5 s
  abandon    a client that closes its connection during a runaway query; its
             session's next request is served within a second
  sorts      a sort over a cross join with a wide column, and a sort of 60 MB values:
             their temporary disk stays within the budget and they stop within the
             time limit plus one second (also at a 3 s limit with a large budget)
  unread     100 clients asking for replies of ~60 MB that they never read: resident
             memory stays bounded
  longsession 60,000 requests of one session: resident memory changes by < 5 MB

    bench/proof_abuse.py [--only nocookie,sessions,...] [-- appweb args]

Needs an open-file limit of about 21,000 for "trickle" (the script raises its own soft
limit as far as the hard limit allows; the server inherits it).
"""
import argparse
import asyncio
import os
import socket
import sys
import threading
import time
from urllib.parse import urlencode

import proof_client as pc

QUERY = "/rest/customers?company=a&country=-1&page=1&rp=20"
RUNAWAY = "/rest/sqlselect?" + urlencode({
    "fldNames": "COUNT(*)", "tblNames": "[Order Details] a, [Order Details] b, [Order Details] c"})
WIDE_SORT = "/rest/sqlselect?" + urlencode({
    "fldNames": "a.OrderID, String(2000, 'x') & b.ProductID AS w",
    "tblNames": "[Order Details] a, [Order Details] b", "orderBy": "w"})
BIG_VALUE_SORT = "/rest/sqlselect?" + urlencode({
    "fldNames": "String(60000000, 'x') & OrderID AS v", "tblNames": "Orders", "orderBy": "v"})
# In key order: a sort of 830 such rows (the default order is the first column) would
# stop at the temporary-disk budget first.
HUGE_REPLY = "/rest/sqlselect?" + urlencode({
    "fldNames": "String(600000, 'x') AS v", "tblNames": "Orders", "orderBy": "OrderID",
    "rp": "100"})
RESULTS = []


def report(name, ok, text):
    RESULTS.append((name, ok))
    print(f"{name}: {text} -> {'pass' if ok else 'FAIL'}", flush=True)


async def visit(port):
    """A new browser's start, page and Query: [(status, seconds)]."""
    b = pc.Browser(port, timeout=60)
    out = []
    try:
        for target in ("/", "/", QUERY):
            try:
                r = await b.get(target)
                out.append((r.status, r.seconds))
            except (OSError, asyncio.TimeoutError, pc.ReplyError) as e:
                out.append((repr(e), 60.0))
    finally:
        await b.close()
    return out


def fmt_visit(v):
    return ", ".join(f"{s} {t * 1000:.0f} ms" for s, t in v)


def check_visit(name, reference, after, within):
    ok = all(s == 200 and t < within for s, t in after)
    worst_ref = max(t for _, t in reference)
    worst = max(t for _, t in after)
    report(name, ok, f"new browser after: {fmt_visit(after)}; reference (idle): "
           f"{fmt_visit(reference)}; slowest {worst * 1000:.0f} ms = "
           f"{worst / max(worst_ref, 1e-6):.1f}x the idle reference (goal: 200 within {within} s)")


async def gather_limited(n, concurrency, make):
    sem = asyncio.Semaphore(concurrency)

    async def one(i):
        async with sem:
            return await make(i)

    return await asyncio.gather(*(one(i) for i in range(n)))


async def browsers(port, n, requests):
    """n browsers, 64 at a time, each asking for "/" `requests` times on its own
    connection (1: a request without a cookie; 2: a session's start and its page);
    how many replies had each status."""
    statuses = {}

    async def one(_):
        b = pc.Browser(port, gzip=False)
        try:
            for _ in range(requests):
                r = await b.get("/")
                statuses[r.status] = statuses.get(r.status, 0) + 1
        except (OSError, asyncio.TimeoutError, pc.ReplyError):
            statuses["error"] = statuses.get("error", 0) + 1
        finally:
            await b.close()

    await gather_limited(n, 64, one)
    return statuses


def start(extra, args):
    """The server with these arguments, started by the `with` that holds it."""
    return pc.harness.AppwebServer(*extra, *args.appweb)


def scenario_nocookie(args):
    with start([], args) as server:
        reference = asyncio.run(visit(server.port))
        t = time.monotonic()
        statuses = asyncio.run(browsers(server.port, 20000, 1))
        print(f"  20,000 requests without a cookie in {time.monotonic() - t:.1f} s: {statuses}")
        check_visit("nocookie", reference, asyncio.run(visit(server.port)), 1.0)


def scenario_sessions(args):
    with start([], args) as server:
        reference = asyncio.run(visit(server.port))
        t = time.monotonic()
        statuses = asyncio.run(browsers(server.port, 10000, 2))
        rss = pc.rss_kib(server.proc.pid)["VmRSS"] / 1024
        print(f"  10,000 two-request sessions in {time.monotonic() - t:.1f} s: {statuses}; "
              f"server VmRSS {rss:.0f} MB")
        check_visit("sessions", reference, asyncio.run(visit(server.port)), 1.0)


async def trickle(port, n, hold_seconds, ready):
    big = b"GET / HTTP/1.1\r\nHost: x\r\nX-Fill: " + b"a" * 33000 + b"\r\n\r\n"
    held = []
    closed = [0]

    async def one(_):
        try:
            reader, writer = await asyncio.open_connection("127.0.0.1", port)
        except OSError:
            closed[0] += 1
            return
        try:
            writer.write(big)
            await writer.drain()
            await asyncio.wait_for(reader.readuntil(b"\r\n\r\n"), 30)
            held.append(writer)
            end = time.monotonic() + hold_seconds
            while time.monotonic() < end:
                writer.write(b"x")
                await writer.drain()
                await asyncio.sleep(1.5)
        except (OSError, asyncio.TimeoutError, asyncio.IncompleteReadError,
                asyncio.LimitOverrunError):
            closed[0] += 1
        finally:
            writer.close()

    tasks = [asyncio.create_task(one(i)) for i in range(n)]
    await asyncio.sleep(0)
    ready.set()
    await asyncio.gather(*tasks)
    return closed[0]


def scenario_trickle(args):
    limit = pc.raise_fd_limit(21000)
    with start([], args) as server:
        reference = asyncio.run(visit(server.port))

        async def run():
            ready = asyncio.Event()
            task = asyncio.create_task(trickle(server.port, 10064, 20, ready))
            await ready.wait()
            await asyncio.sleep(8)  # the connections are made and trickling
            during = await visit(server.port)
            closed = await task
            return during, closed

        during, closed = asyncio.run(run())
        print(f"  open-file limit {limit}; of 10,064 trickling connections the server closed "
              f"{closed} before the 20 s were over")
        check_visit("trickle", reference, during, 3.0)


async def query_latencies(port, cookie, seconds):
    b = pc.Browser(port, timeout=60)
    b.cookie = cookie
    out, bad = [], 0
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        r = await b.get(QUERY)
        out.append(r.seconds)
        bad += r.status != 200
        await asyncio.sleep(0.02)
    await b.close()
    return sorted(out), bad


async def new_session(port):
    b = pc.Browser(port, timeout=120)
    await b.get("/")
    await b.get("/")
    return b


def scenario_runaways(args):
    with start(["--max-adhoc-statements-per-address", "0"], args) as server:
        async def run():
            other = await new_session(server.port)
            reference, _ = await query_latencies(server.port, other.cookie, 5)
            runners = [await new_session(server.port) for _ in range(32)]
            tasks = [asyncio.create_task(r.get(RUNAWAY)) for r in runners]
            await asyncio.sleep(1)
            during, bad = await query_latencies(server.port, other.cookie, 25)
            replies = await asyncio.gather(*tasks, return_exceptions=True)
            return reference, during, bad, replies

        reference, during, bad, replies = asyncio.run(run())
        statuses = {}
        for r in replies:
            key = r.status if isinstance(r, pc.Reply) else type(r).__name__
            statuses[key] = statuses.get(key, 0) + 1
        p99, p99ref = pc.percentile(during, 99), pc.percentile(reference, 99)
        report("runaways", p99 < 0.5 and bad == 0,
               f"other session's Query p99 {p99 * 1000:.0f} ms over {len(during)} requests "
               f"(idle reference {p99ref * 1000:.1f} ms, ratio {p99 / p99ref:.1f}); "
               f"the 32 runaways: {statuses} (goal: p99 < 500 ms)")


def scenario_abandon(args):
    with start([], args) as server:
        async def run():
            b = await new_session(server.port)
            reference = (await b.get(QUERY)).seconds
            reader, writer = await asyncio.open_connection("127.0.0.1", server.port)
            writer.write(f"GET {RUNAWAY} HTTP/1.1\r\nHost: x\r\nCookie: IW_MyApp={b.cookie}"
                         "\r\n\r\n".encode())
            await writer.drain()
            await asyncio.sleep(1)
            writer.close()
            r = await b.get(QUERY)
            await b.close()
            return reference, r

        reference, r = asyncio.run(run())
        report("abandon", r.status == 200 and r.seconds < 1.0,
               f"the session's next Query {r.status} in {r.seconds * 1000:.0f} ms after its "
               f"client dropped a runaway (reference, idle: {reference * 1000:.1f} ms; without "
               f"the interrupt it waits for the 30 s limit) (goal: within 1 s)")


def temp_bytes(pid):
    """Bytes of the temporary files (open, and gone from their directory) a process
    holds open now."""
    total = 0
    fd_dir = f"/proc/{pid}/fd"
    for fd in os.listdir(fd_dir):
        try:
            if os.readlink(os.path.join(fd_dir, fd)).endswith("(deleted)"):
                total += os.stat(os.path.join(fd_dir, fd)).st_size
        except OSError:
            pass
    return total


def timed_with_temp(server, target):
    """Runs one request of a new session; (status, seconds, peak temporary bytes, text)."""
    b = pc.harness.Client(server.port)
    b.start_session()
    peak = [0]
    done = threading.Event()

    def sample():
        while not done.is_set():
            peak[0] = max(peak[0], temp_bytes(server.proc.pid))
            time.sleep(0.05)

    sampler = threading.Thread(target=sample)
    sampler.start()
    t = time.monotonic()
    r = b.get(target, timeout=300)
    seconds = time.monotonic() - t
    done.set()
    sampler.join()
    start = r.text.find('<p id="message">')
    message = r.text[start + 16:r.text.find("</p>", start)] if start >= 0 else ""
    return r.status, seconds, peak[0], message


def count_seconds(server, tables):
    """The time of the page request's first statement, the count over the same tables:
    half a request whose columns are COUNT(*) (its two statements both count)."""
    c = pc.harness.Client(server.port)
    c.start_session()
    t = time.monotonic()
    c.get("/rest/sqlselect?" + urlencode({"fldNames": "COUNT(*)", "tblNames": tables}))
    return (time.monotonic() - t) / 2


def scenario_sorts(args):
    # A page request runs two statements, the count and then the rows, each under the
    # limit; the sort is in the second, so its stop is the request's time less the count's.
    for extra, limit_s, budget in (([], 30.0, 256 << 20),
                                   (["--query-time-limit-ms", "3000",
                                     "--query-temp-limit-bytes", str(2 << 30)], 3.0, 2 << 30)):
        with start(extra, args) as server:
            for name, target, tables in (
                    ("wide sort", WIDE_SORT, "[Order Details] a, [Order Details] b"),
                    ("60 MB-value sort", BIG_VALUE_SORT, "Orders")):
                counting = count_seconds(server, tables)
                status, seconds, peak, message = timed_with_temp(server, target)
                sort_s = seconds - counting
                ok = status == 500 and sort_s < limit_s + 1 and peak <= budget
                report(f"sorts ({name}, limit {limit_s:.0f} s, budget {budget >> 20} MiB)", ok,
                       f"{status} after {seconds:.2f} s, of it the count {counting:.2f} s: the "
                       f"sort stopped after {sort_s:.2f} s ({sort_s / limit_s:.2f}x the limit), "
                       f"peak temporary disk {peak / 2**20:.0f} MiB ({peak / budget:.2f}x the "
                       f"budget): {message}")


def scenario_unread(args):
    with start([], args) as server:
        base = pc.rss_kib(server.proc.pid)["VmRSS"]
        cookies = []
        for _ in range(100):
            c = pc.harness.Client(server.port)
            c.start_session()
            cookies.append(c.cookie)
        socks = []
        peak = base
        t = time.monotonic()
        for cookie in cookies:
            s = socket.create_connection(("127.0.0.1", server.port))
            s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
            s.sendall(f"GET {HUGE_REPLY} HTTP/1.1\r\nHost: x\r\nCookie: IW_MyApp={cookie}"
                      "\r\n\r\n".encode())
            socks.append(s)
        while time.monotonic() - t < 25:
            peak = max(peak, pc.rss_kib(server.proc.pid)["VmRSS"])
            time.sleep(0.2)
        during = asyncio.run(visit(server.port))
        # What each unread request got: its status line, the first bytes on its socket.
        statuses = {}
        for s in socks:
            s.settimeout(1)
            try:
                status = s.recv(64).split(b" ")[1].decode()
            except (OSError, IndexError):
                status = "none"
            statuses[status] = statuses.get(status, 0) + 1
            s.close()
        unbounded = 100 * 62 * 1024
        report("unread", peak - base < 1024 * 1024 and all(st == 200 for st, _ in during)
               and statuses.get("200", 0) > 0,
               f"VmRSS {base / 1024:.0f} MB idle -> peak {peak / 1024:.0f} MB with 100 unread "
               f"~60 MB replies (all of them held: ~{unbounded / 1024:.0f} MB; peak growth "
               f"{(peak - base) / unbounded:.2f}x that); the unread requests got {statuses}; "
               f"a new browser meanwhile: {fmt_visit(during)} (goal: growth < 1 GB, browser "
               f"served)")


def scenario_longsession(args):
    with start([], args) as server:
        async def run():
            b = await new_session(server.port)
            for i in range(1000):
                await b.get(QUERY if i % 2 else "/rest/sqlselect?tblNames=orders&rp=5")
            warm = pc.rss_kib(server.proc.pid)["VmRSS"]
            for i in range(60000):
                await b.get(QUERY if i % 2 else "/rest/sqlselect?tblNames=orders&rp=5")
            end = pc.rss_kib(server.proc.pid)["VmRSS"]
            await b.close()
            return warm, end

        warm, end = asyncio.run(run())
        report("longsession", end - warm < 5 * 1024,
               f"VmRSS after 1,000 requests (reference) {warm / 1024:.1f} MB -> after 60,000 "
               f"more {end / 1024:.1f} MB ({(end - warm) / 1024:+.1f} MB, ratio "
               f"{end / warm:.3f}) (goal: < 5 MB)")


SCENARIOS = {
    "nocookie": scenario_nocookie, "sessions": scenario_sessions, "trickle": scenario_trickle,
    "runaways": scenario_runaways, "abandon": scenario_abandon, "sorts": scenario_sorts,
    "unread": scenario_unread, "longsession": scenario_longsession,
}


def main():
    argv = sys.argv[1:]
    appweb = []
    if "--" in argv:
        appweb = argv[argv.index("--") + 1:]
        argv = argv[:argv.index("--")]
    p = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    p.add_argument("--only", default=",".join(SCENARIOS))
    args = p.parse_args(argv)
    args.appweb = appweb
    print(f"load average {os.getloadavg()[0]:.1f} on {os.cpu_count()} cores")
    for name in args.only.split(","):
        SCENARIOS[name](args)
    ok = all(passed for _, passed in RESULTS)
    print(f"RESULT {'pass' if ok else 'FAIL'}")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
