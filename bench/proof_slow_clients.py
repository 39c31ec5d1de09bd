#!/usr/bin/env python3
"""Slow and idle clients must not delay a normal browser.

A normal browser (one live session) asks for its page and a customer page, one after
another with a short pause, on its kept-alive connection and on a new connection each
time. That is measured twice in one run: first alone (the reference), then while
--idle connections sit idle after one request each (kept alive, as browsers leave
them) and --slow connections send a request header one byte a second, never finishing
it. Figures: the normal browser's latency p50/p99/max in both cases and their ratio,
errors, and how many of the idle and slow connections the server still held open at the
end of the measurement (they should all still be there: the point is that they cost
nothing, not that they are shed).

appweb refuses connections beyond --max-connections; the script starts it with enough
for the test (--server-max-connections) and reports what the normal browser gets when
the setting is lower than the crowd.

    bench/proof_slow_clients.py [--idle 1000] [--slow 100] [--requests 100]
                                [--server-max-connections 2000] [-- appweb args]
"""
import argparse
import asyncio
import os
import sys
import time

import proof_client as pc

PAGE = "/"
QUERY = "/rest/customers?company=a&country=-1&page=1&rp=20"


async def measure(port, cookie, requests, pause):
    """Latencies of the normal browser: (kept-alive list, new-connection list, errors)."""
    kept = pc.Browser(port)
    kept.cookie = cookie
    kept_s, fresh_s, errors = [], [], []
    try:
        for i in range(requests):
            target = PAGE if i % 2 == 0 else QUERY
            for seconds, fresh in ((kept_s, False), (fresh_s, True)):
                b = pc.Browser(port) if fresh else kept
                if fresh:
                    b.cookie = cookie
                start = time.perf_counter()
                try:
                    r = await b.get(target)
                    if r.status != 200:
                        errors.append(f"{target}: status {r.status}")
                except (OSError, asyncio.TimeoutError, pc.ReplyError,
                        asyncio.IncompleteReadError) as e:
                    errors.append(f"{target}: {type(e).__name__} {e}")
                seconds.append(time.perf_counter() - start)
                if fresh:
                    await b.close()
            await asyncio.sleep(pause)
    finally:
        await kept.close()
    return sorted(kept_s), sorted(fresh_s), errors


async def open_idle(port, count):
    """count connections, each after one whole request, left open; returns the open
    ones [(reader, writer)] and how many the server refused (503 or closed)."""
    conns = []
    refused = [0]

    async def one():
        reader, writer = await asyncio.open_connection("127.0.0.1", port)
        try:
            writer.write(b"GET /css/app.css HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")
            await writer.drain()
            head = await reader.readuntil(b"\r\n\r\n")
            length = next(int(line.split(b":")[1]) for line in head.split(b"\r\n")
                          if line.lower().startswith(b"content-length:"))
            await reader.readexactly(length)
        except (OSError, asyncio.IncompleteReadError):
            head = b""
        if head.startswith(b"HTTP/1.1 200"):
            conns.append((reader, writer))
        else:
            refused[0] += 1
            writer.close()

    for start in range(0, count, 100):
        await asyncio.gather(*(one() for _ in range(min(100, count - start))))
    return conns, refused[0]


async def drip(port, count, stop):
    """count connections sending a header a byte a second until stop; returns them."""
    conns = []
    for _ in range(count):
        conns.append(await asyncio.open_connection("127.0.0.1", port))
    header = b"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: " + b"a" * 10000
    i = 0
    while not stop.is_set():
        for _, writer in conns:
            if not writer.is_closing():
                writer.write(header[i:i + 1])
        i += 1
        try:
            await asyncio.wait_for(stop.wait(), 1.0)
        except asyncio.TimeoutError:
            pass
    return conns


def still_open(conns):
    """How many of the connections the server has not closed (nothing readable, no EOF)."""
    n = 0
    for reader, writer in conns:
        if not reader.at_eof() and not writer.is_closing() and not reader._buffer:
            n += 1
    return n


def stats(values):
    return (pc.percentile(values, 50) * 1000, pc.percentile(values, 99) * 1000,
            max(values) * 1000)


async def run(port, pid, args):
    setup = pc.Browser(port)
    await setup.get("/")
    await setup.get("/")
    cookie = setup.cookie
    await setup.close()
    await measure(port, cookie, 10, 0)  # warm-up
    ref = await measure(port, cookie, args.requests, args.pause)

    rss_alone = pc.rss_kib(pid)["VmRSS"]
    idle, refused = await open_idle(port, args.idle)
    stop = asyncio.Event()
    dripping = asyncio.create_task(drip(port, args.slow, stop))
    await asyncio.sleep(2.0)
    rss_crowd = pc.rss_kib(pid)["VmRSS"]
    loaded = await measure(port, cookie, args.requests, args.pause)
    await asyncio.sleep(0.2)
    idle_open = still_open(idle)
    stop.set()
    slow = await dripping
    slow_open = still_open(slow)
    for _, w in idle + slow:
        w.close()
    return ref, loaded, idle_open, slow_open, refused, (rss_alone, rss_crowd)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--idle", type=int, default=1000, help="idle keep-alive connections")
    ap.add_argument("--slow", type=int, default=100, help="connections sending a byte a second")
    ap.add_argument("--requests", type=int, default=100, help="normal requests per measurement")
    ap.add_argument("--pause", type=float, default=0.02, help="seconds between normal requests")
    ap.add_argument("--server-max-connections", type=int, default=2000,
                    help="appweb's --max-connections for the run")
    ap.add_argument("appweb_args", nargs="*", help="extra arguments for appweb (after --)")
    args = ap.parse_args()
    pc.raise_fd_limit(2 * (args.idle + args.slow) + 1024)
    server = pc.harness.AppwebServer("--max-connections", str(args.server_max_connections),
                                     *args.appweb_args).start()
    try:
        ref, loaded, idle_open, slow_open, refused, rss = asyncio.run(
            run(server.port, server.proc.pid, args))
    finally:
        server.stop()

    print(f"normal browser, {args.requests} requests alternating the page and a customer "
          f"page; {os.cpu_count()} cores shared by server and clients")
    print(f"crowd: {args.idle} idle keep-alive + {args.slow} byte-a-second connections; "
          f"appweb --max-connections {args.server_max_connections}")
    print(f"{'latency ms':44} {'p50':>7} {'p99':>7} {'max':>7}   ratio p50  ratio p99")
    ok = True
    for label, i in (("kept-alive connection", 0), ("new connection per request", 1)):
        r, l = stats(ref[i]), stats(loaded[i])
        print(f"{label + ', alone':44} {r[0]:7.2f} {r[1]:7.2f} {r[2]:7.2f}")
        print(f"{label + ', with the crowd':44} {l[0]:7.2f} {l[1]:7.2f} {l[2]:7.2f}"
              f"   {l[0] / r[0]:9.2f}  {l[1] / r[1]:9.2f}")
    errors = ref[2] + loaded[2]
    print(f"errors of the normal browser (goal 0): {len(errors)}")
    for e in errors[:5]:
        print("  " + e)
    print(f"idle connections refused by the server: {refused} of {args.idle}")
    print(f"idle connections still open at the end: {idle_open} of {args.idle}")
    print(f"slow connections still open at the end: {slow_open} of {args.slow}")
    crowd = args.idle - refused + args.slow
    print(f"server VmRSS KiB alone / with the crowd: {rss[0]} / {rss[1]} "
          f"({(rss[1] - rss[0]) / max(crowd, 1):.1f} KiB per open connection)")
    ok = not errors
    print("RESULT " + ("pass" if ok else "FAIL"))
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
