"""Memory while 16 sessions page through every page of a 1,000,000-row table.

16 browsers, each on its own kept-alive connection and session, ask pages 1, 2, ...
50,000 of `big` (20 rows a page) at once, as fast as the server answers. The server's
resident size is read when every session has passed page 1,000 and again at the end:
the two must lie within 5 MB of each other and below the result cache's budget plus
32 MB. The whole run's replies are checked (status 200, 20 rows each). With --join the
pages are those of the join of `big` with Categories (bench/bigres.py's), whose ordered
keys are two rowids a row.

    python3 bench/bigres_memory.py [--sessions 16] [--pages 50000] [--join] [--trace SECONDS] [server options]
"""
import argparse
import asyncio
import os
import sys
import time
import urllib.parse

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import proof_client as pc  # noqa: E402
from bigres import SHAPES, make_database  # noqa: E402

BUDGET_MB = 64


async def browse(port, target, pages, passed, errors):
    b = pc.Browser(port, gzip=False, timeout=120)
    try:
        await b.get("/")
        await b.get("/")
        for page in range(1, pages + 1):
            r = await b.get(f"{target}&page={page}&rp=20")
            if r.status != 200 or r.body.count(b"],[") != 19:
                errors.append(f"page {page}: status {r.status}")
                return
            passed[id(b)] = page
    finally:
        await b.close()


async def run(port, pid, target, sessions, pages, trace):
    passed, errors = {}, []
    tasks = [asyncio.create_task(browse(port, target, pages, passed, errors))
             for _ in range(sessions)]
    at_1000 = None
    start = last = time.monotonic()
    while not all(t.done() for t in tasks):
        await asyncio.sleep(0.2)
        if at_1000 is None and len(passed) == sessions and min(passed.values()) >= min(1000, pages):
            at_1000 = pc.rss_kib(pid)["VmRSS"]
        if trace and time.monotonic() - last >= trace:
            last = time.monotonic()
            m = pc.rss_kib(pid)
            print(f"  {last - start:6.0f} s  page {min(passed.values(), default=0):6d}  "
                  f"resident {m['VmRSS'] / 1024:6.1f} MB (heap and stacks {m['RssAnon'] / 1024:6.1f}, "
                  f"files {m['RssFile'] / 1024:5.1f})", flush=True)
    await asyncio.gather(*tasks)
    return at_1000, pc.rss_kib(pid)["VmRSS"], errors, time.monotonic() - start


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--sessions", type=int, default=16)
    ap.add_argument("--pages", type=int, default=50000)
    ap.add_argument("--db", default=os.path.join(os.path.dirname(pc.harness.APPWEB_BIN), "bench-big.db"))
    ap.add_argument("--join", action="store_true", help="page through the join instead")
    ap.add_argument("--trace", type=float, default=0,
                    help="print the resident size every this many seconds (0: never)")
    args, server_args = ap.parse_known_args()
    make_database(args.db)
    target = "/rest/sqlselect?tblNames=big"
    if args.join:
        fields, table, _, order = next(s[1] for s in SHAPES if s[0] == "join of two tables")
        target = "/rest/sqlselect?" + urllib.parse.urlencode(
            {"fldNames": fields, "tblNames": table, "orderBy": order})
    server = pc.harness.AppwebServer("--db", args.db, *server_args).start()
    try:
        at_1000, at_end, errors, seconds = asyncio.run(
            run(server.port, server.proc.pid, target, args.sessions, args.pages, args.trace))
    finally:
        server.stop()
    requests = args.sessions * args.pages
    print(f"{args.sessions} sessions x {args.pages} pages of {'the join' if args.join else 'big'}: "
          f"{requests} requests in "
          f"{seconds:.1f} s ({requests / seconds:.0f} req/s), {len(errors)} errors {errors[:3]}")
    print(f"resident: {at_1000 / 1024:.1f} MB at page 1,000, {at_end / 1024:.1f} MB at the end "
          f"(difference {(at_end - at_1000) / 1024:+.1f} MB, goal within 5 MB; "
          f"goal under {BUDGET_MB} + 32 MB)")
    ok = not errors and abs(at_end - at_1000) <= 5 * 1024 and at_end <= (BUDGET_MB + 32) * 1024
    sys.exit(0 if ok else 1)


if __name__ == "__main__":
    main()
