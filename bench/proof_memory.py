#!/usr/bin/env python3
"""Memory per session: appweb's resident memory with many idle sessions, each with its
database connection open, divided by the number of sessions.

Each session is made as a browser makes it: the start page (which sets the cookie),
then the page, whose country list is the session's first query and so opens its own
connection to the database. The browser then goes away; the session stays (its
time-out is ten minutes). Figures: VmRSS of the server before the sessions (after a
few warm-up sessions, so that code and shared caches are in) and with all of them,
the difference per session (goal: under 256 KiB), split into anonymous memory (the
heap: sessions, pages, SQLite connections) and file pages (the mapped database file
and the binary), with the largest mappings from /proc/PID/smaps.

--variant runs the same measurement once per named setting set, in one run, so that
tunings can be compared side by side (see VARIANTS).

    bench/proof_memory.py [--sessions 10000] [--variant default --variant no-mmap ...]
                          [-- extra appweb args]
"""
import argparse
import asyncio
import collections
import os
import sys
import time

import proof_client as pc

# Named setting sets: appweb arguments and environment.
VARIANTS = {
    "default": ([], {}),
    "no-mmap": (["--mmap-size-bytes", "0"], {}),
    "mmap-64m": (["--mmap-size-bytes", str(64 << 20)], {}),
    "cache-64": (["--cache-size-kilobytes", "64"], {}),
    "arenas-2": ([], {"MALLOC_ARENA_MAX": "2"}),
}


def smaps_by_mapping(pid):
    """Rss in KiB summed by what is mapped (a file's name, [heap], [anon], ...)."""
    sums = collections.Counter()
    counts = collections.Counter()
    name = None
    with open(f"/proc/{pid}/smaps") as f:
        for line in f:
            first = line.split(None, 1)[0]
            if "-" in first and not first.endswith(":"):
                parts = line.split(None, 5)
                name = parts[5].strip() if len(parts) > 5 else "[anon]"
                counts[name] += 1
            elif first == "Rss:":
                sums[name] += int(line.split()[1])
    return sums, counts


async def make_sessions(port, total, concurrency, made):
    """Makes total sessions with concurrency browsers at a time; counts them in made."""
    failures = []
    next_index = iter(range(total))

    async def worker():
        b = pc.Browser(port, gzip=False)
        try:
            for _ in next_index:
                b.cookie = None
                start = await b.get("/")
                if start.status != 200 or b.cookie is None:
                    failures.append(f"start page: status {start.status}: {start.body[:200]!r}")
                    return
                page = await b.get("/")
                if page.status != 200 or page.body.count(b"<option") < 2:
                    failures.append(f"page: status {page.status}: {page.body[:200]!r}")
                    return
                made[0] += 1
        finally:
            await b.close()

    await asyncio.gather(*(worker() for _ in range(concurrency)))
    return failures


def measure(variant, sessions, concurrency, extra_args):
    args, env = VARIANTS[variant]
    server = pc.harness.AppwebServer(
        "--max-sessions", str(sessions + 1000), *args, *extra_args, env=env).start()
    pid = server.proc.pid
    made = [0]
    try:
        warm = asyncio.run(make_sessions(server.port, 20, 4, made))
        if warm:
            raise RuntimeError("; ".join(warm))
        time.sleep(0.5)
        before = pc.rss_kib(pid)
        before["Pss"] = pc.pss_kib(pid)
        before_maps, _ = smaps_by_mapping(pid)
        t0 = time.monotonic()
        failures = asyncio.run(make_sessions(server.port, sessions, concurrency, made))
        seconds = time.monotonic() - t0
        time.sleep(1.0)
        after = pc.rss_kib(pid)
        after["Pss"] = pc.pss_kib(pid)
        after_maps, counts = smaps_by_mapping(pid)
    finally:
        code = server.stop()
    freed = next((line for line in server.output if line.startswith("Freed")), "no 'Freed' line")
    return {"variant": variant, "made": made[0] - 20, "seconds": seconds, "before": before,
            "after": after, "before_maps": before_maps, "after_maps": after_maps,
            "counts": counts, "failures": failures, "exit": code, "freed": freed}


def report(r, sessions):
    n = max(r["made"], 1)
    d_rss = r["after"]["VmRSS"] - r["before"]["VmRSS"]
    d_anon = r["after"]["RssAnon"] - r["before"]["RssAnon"]
    d_file = r["after"]["RssFile"] - r["before"]["RssFile"]
    d_pss = r["after"]["Pss"] - r["before"]["Pss"]
    print(f"== {r['variant']}: {r['made']} sessions made in {r['seconds']:.1f} s "
          f"({r['made'] / r['seconds']:.0f}/s)")
    print(f"{'':28} {'before':>10} {'after':>10} {'per session':>12}")
    for label, key, d in (("VmRSS KiB", "VmRSS", d_rss), ("  anonymous (heap) KiB", "RssAnon", d_anon),
                          ("  file pages KiB", "RssFile", d_file),
                          ("Pss KiB (shared pages once)", "Pss", d_pss)):
        print(f"{label:28} {r['before'][key]:10d} {r['after'][key]:10d} {d / n:12.1f}")
    print(f"{'per session, goal < 256 KiB':28} {'':10} {'':10} {d_rss / n:12.1f}  "
          + ("pass" if d_rss / n < 256 else "FAIL"))
    print("largest growth by mapping (KiB, mappings):")
    growth = collections.Counter({k: r["after_maps"][k] - r["before_maps"].get(k, 0)
                                  for k in r["after_maps"]})
    for name, kib in growth.most_common(5):
        print(f"  {kib:10d} {r['counts'][name]:6d}  {name}")
    print(f"shutdown: {r['freed']}, exit code {r['exit']}")
    if r["failures"]:
        print("failures:", r["failures"][:5])
    return d_rss / n < 256 and not r["failures"] and r["made"] == sessions


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--sessions", type=int, default=10000)
    ap.add_argument("--concurrency", type=int, default=16, help="browsers making sessions at once")
    ap.add_argument("--variant", action="append", choices=sorted(VARIANTS),
                    help="setting set to measure (repeatable; default: default)")
    ap.add_argument("appweb_args", nargs="*", help="extra arguments for appweb (after --)")
    args = ap.parse_args()
    # Each session holds the database file open once; the client needs a few more.
    pc.raise_fd_limit(args.sessions + 2048)
    ok = True
    for variant in args.variant or ["default"]:
        r = measure(variant, args.sessions, args.concurrency, args.appweb_args)
        ok = report(r, args.sessions) and ok
    print("RESULT " + ("pass" if ok else "FAIL"))
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
