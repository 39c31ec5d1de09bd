#!/usr/bin/env python3
"""Soak: many browsers doing what a user does, for a while, against one appweb.

Each of --sessions browsers keeps one keep-alive connection and runs visits in a loop
until --duration seconds have passed: the start exchange (the start page sets the
cookie, the page fills the country list and opens the session's database connection),
then --rounds times Query (POST /rest/customers with company, country, page, rp, and
the next page when there is one) and Execute (POST /rest/sqlselect on orders with
FLDNAMES, TBLNAMES, WHERE, ORDERBY, BTNEXECUTE, then two more pages), and at last
"/$/Start", which ends the session as a browser's "start again" does. So about
--sessions sessions are alive at any time, each made, used and freed over and over.

Every reply is checked whole: its status, a body exactly as long as Content-Length,
the JSON of a service reply parsed and its page number checked, the cookie set and
removed where it should be. Figures: requests served, errors (goal 0), latency p50/p99
beside the same requests made by one browser alone just before the soak (the
reference, same run), and the server's resident memory after the warm-up and at the
end (goal: at most 10 % growth).

    bench/proof_soak.py [--duration 60] [--sessions 200] [--rounds 5] [-- appweb args]
"""
import argparse
import asyncio
import collections
import json
import os
import random
import sys
import time
from urllib.parse import urlencode

import proof_client as pc

COUNTRIES = ["-1", "Germany", "USA", "France", "UK", "Brazil", "Spain", "Mexico"]
COMPANIES = ["", "a", "market", "co", "the", "x"]
WHERES = ["", "Freight > 50", "ShipCountry='Germany'", "EmployeeID=3",
          "Freight < 10 OR ShipVia = 2"]
ORDERS = ["", "OrderDate DESC", "Freight", "ShipCountry, OrderID"]


class Tally:
    """Latencies by request kind, and every error with its first few examples."""

    def __init__(self):
        self.seconds = collections.defaultdict(list)
        self.errors = collections.Counter()
        self.examples = []
        self.served = 0

    def ok(self, kind, reply):
        self.served += 1
        self.seconds[kind].append(reply.seconds)

    def error(self, kind, what):
        self.errors[kind] += 1
        if len(self.examples) < 10:
            self.examples.append(f"{kind}: {what}")

    def all_seconds(self):
        return sorted(s for values in self.seconds.values() for s in values)


def check_json(reply, page):
    if reply.status != 200:
        return f"status {reply.status}: {reply.body[:200]!r}"
    if not reply.headers.get("content-type", "").startswith("text/json"):
        return "content type " + reply.headers.get("content-type", "")
    try:
        obj = json.loads(reply.body)
    except ValueError as e:
        return f"bad JSON ({e}): {reply.body[:200]!r}"
    if obj.get("page") != page:
        return f"page {obj.get('page')} for {page}"
    return None


async def visit(b, rounds, tally, rnd, stop_at):
    """One browser's visit; returns when it is done or the time is up."""
    async def step(kind, method, target, form=None, check=None):
        try:
            reply = await b.request(method, target, form)
        except pc.ReplyError as e:
            tally.error(kind, e)
            return None
        except (OSError, asyncio.TimeoutError, asyncio.IncompleteReadError) as e:
            tally.error(kind, f"{type(e).__name__} {e}")
            return None
        what = check(reply) if check else (None if reply.status == 200 else f"status {reply.status}")
        if what:
            tally.error(kind, what)
            return None
        tally.ok(kind, reply)
        return reply

    b.cookie = None
    if not await step("start page", "GET", "/", check=lambda r: None if r.status == 200 and b.cookie
                      else f"status {r.status}, cookie {b.cookie}"):
        return
    if not await step("page", "GET", "/", check=lambda r: None if r.status == 200 and b"DBGRID" in r.body
                      else f"status {r.status}: {r.body[:200]!r}"):
        return
    for _ in range(rounds):
        if time.monotonic() >= stop_at:
            break
        company, country = rnd.choice(COMPANIES), rnd.choice(COUNTRIES)
        for page in (1, 2):
            form = urlencode([("page", page), ("rp", 20), ("company", company), ("country", country)])
            r = await step("query", "POST", "/rest/customers", form,
                           check=lambda r, p=page: check_json(r, p))
            if r is None or json.loads(r.body).get("total", 0) <= 20:
                break
        where, order = rnd.choice(WHERES), rnd.choice(ORDERS)
        for page in (1, 2, 3):
            form = urlencode([("page", page), ("rp", 20), ("FLDNAMES", "*"), ("BTNEXECUTE", "Execute"),
                              ("TBLNAMES", "orders"), ("WHERE", where), ("ORDERBY", order)])
            if await step("execute" if page == 1 else "paging", "POST", "/rest/sqlselect", form,
                          check=lambda r, p=page: check_json(r, p)) is None:
                break
    await step("end session", "GET", "/$/Start",
               check=lambda r: None if r.status == 200 and b.cookie is None
               else f"status {r.status}, cookie {b.cookie}")


async def browser_loop(port, rounds, tally, seed, stop_at):
    b = pc.Browser(port)
    rnd = random.Random(seed)
    try:
        while time.monotonic() < stop_at:
            await visit(b, rounds, tally, rnd, stop_at)
    finally:
        await b.close()


async def sample_rss(pid, samples, stop):
    while not stop.is_set():
        samples.append((time.monotonic(), pc.rss_kib(pid)))
        try:
            await asyncio.wait_for(stop.wait(), 1.0)
        except asyncio.TimeoutError:
            pass


def fmt_ms(s):
    return f"{s * 1000:.1f}"


async def run(port, pid, args):
    # The reference: one browser alone, the same visits, just before the soak.
    ref = Tally()
    ref_stop = time.monotonic() + args.reference_seconds
    await browser_loop(port, args.rounds, ref, 1, ref_stop)

    tally = Tally()
    start = time.monotonic()
    stop_at = start + args.duration
    samples = []
    stop = asyncio.Event()
    sampler = asyncio.create_task(sample_rss(pid, samples, stop))
    loops = [asyncio.create_task(browser_loop(port, args.rounds, tally, 1000 + i, stop_at))
             for i in range(args.sessions)]
    await asyncio.gather(*loops)
    elapsed = time.monotonic() - start
    stop.set()
    await sampler
    await asyncio.sleep(1.0)
    after = pc.rss_kib(pid)  # every visit has ended its session by now
    return ref, tally, elapsed, samples, start, after


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--duration", type=float, default=60, help="seconds of load")
    ap.add_argument("--sessions", type=int, default=200, help="browsers at once")
    ap.add_argument("--rounds", type=int, default=5, help="Query+Execute rounds per visit")
    ap.add_argument("--warmup", type=float, default=None,
                    help="seconds before the first memory figure (default: a sixth of the run)")
    ap.add_argument("--reference-seconds", type=float, default=3,
                    help="seconds of the one-browser reference")
    ap.add_argument("appweb_args", nargs="*", help="extra arguments for appweb (after --)")
    args = ap.parse_args()
    warmup = args.warmup if args.warmup is not None else args.duration / 6

    pc.raise_fd_limit(4 * args.sessions + 256)
    server = pc.harness.AppwebServer(*args.appweb_args).start()
    try:
        idle = pc.rss_kib(server.proc.pid)
        client_cpu = time.process_time()
        ref, tally, elapsed, samples, start, after = asyncio.run(
            run(server.port, server.proc.pid, args))
        client_cpu = time.process_time() - client_cpu
        server_cpu = pc.cpu_seconds(server.proc.pid)
        alive = server.proc.poll() is None
    finally:
        code = server.stop()

    # Memory under load: the median of the samples of a few seconds just after the
    # warm-up, and of the last few seconds of load, so that one sample taken between a
    # session's end and the next one's start does not decide the figure.
    window = min(5.0, args.duration / 6)
    def median_rss(lo, hi):
        values = sorted((rss for t, rss in samples if lo <= t - start < hi),
                        key=lambda r: r["VmRSS"])
        return values[len(values) // 2] if values else samples[-1][1]
    warm = median_rss(warmup, warmup + window)
    end_rss = median_rss(elapsed - window, elapsed)
    peak = max(rss["VmRSS"] for _, rss in samples)
    growth = (end_rss["VmRSS"] - warm["VmRSS"]) / warm["VmRSS"] * 100
    lat, rlat = tally.all_seconds(), ref.all_seconds()
    errors = sum(tally.errors.values())

    print(f"soak: {args.sessions} browsers, {elapsed:.0f} s, visits of {args.rounds} rounds, "
          f"{os.cpu_count()} cores shared by server and client")
    print(f"{'figure':34} {'soak':>10} {'reference':>10} {'ratio':>7}")
    print(f"{'requests served':34} {tally.served:10d}")
    print(f"{'requests per second':34} {tally.served / elapsed:10.0f} "
          f"{ref.served / args.reference_seconds:10.0f}")
    print(f"{'errors (goal 0)':34} {errors:10d} {sum(ref.errors.values()):10d}")
    p50, p99, r50, r99 = (pc.percentile(lat, 50), pc.percentile(lat, 99),
                          pc.percentile(rlat, 50), pc.percentile(rlat, 99))
    print(f"{'latency p50 ms':34} {fmt_ms(p50):>10} {fmt_ms(r50):>10} {p50 / r50:7.1f}")
    print(f"{'latency p99 ms':34} {fmt_ms(p99):>10} {fmt_ms(r99):>10} {p99 / r99:7.1f}")
    print(f"{'VmRSS KiB after warm-up (%.0f s)' % warmup:34} {warm['VmRSS']:10d}")
    print(f"{'VmRSS KiB at the end of the load':34} {end_rss['VmRSS']:10d} {'':10} "
          f"{end_rss['VmRSS'] / warm['VmRSS']:7.2f}")
    print(f"{'growth % (goal <= 10)':34} {growth:10.1f}")
    print(f"{'RssAnon KiB (heap) same two':34} {warm['RssAnon']:10d} {end_rss['RssAnon']:10d} "
          f"{end_rss['RssAnon'] / warm['RssAnon']:7.2f}")
    print(f"{'VmRSS KiB peak':34} {peak:10d}")
    print(f"{'VmRSS KiB idle before / after':34} {idle['VmRSS']:10d} {after['VmRSS']:10d}")
    print(f"{'CPU seconds server / client':34} {server_cpu:10.1f} {client_cpu:10.1f}")
    step = max(1, len(samples) // 10)
    print("VmRSS / RssAnon KiB over time: " + ", ".join(
        f"{t - start:.0f}s {rss['VmRSS']}/{rss['RssAnon']}" for t, rss in samples[::step]))
    print("by request kind (count, p50 ms, p99 ms):")
    for kind, values in sorted(tally.seconds.items()):
        values.sort()
        print(f"  {kind:14} {len(values):8d} {fmt_ms(pc.percentile(values, 50)):>8} "
              f"{fmt_ms(pc.percentile(values, 99)):>8}")
    if errors:
        print("errors by kind:", dict(tally.errors))
        for line in tally.examples:
            print("  " + line)
    print(f"server still running at the end: {alive}; exit code after SIGTERM: {code}")
    for line in server.output:
        if line.startswith("Freed"):
            print("server: " + line)
    ok = errors == 0 and growth <= 10 and alive and code == 0
    print("RESULT " + ("pass" if ok else "FAIL"))
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
