#!/usr/bin/env python3
"""Import of an Access file beside mdb-export writing all its tables to CSV, in the same
run; then the server's start on that file: the first (which imports) and the second (which
must find its cache unchanged and import nothing), beside a start on the bundled database.

    bench/access_import.sh [FILE.mdb]     (default: Northwind.mdb, looked up as the tests do)

Best of RUNS runs each, the two sides alternating; prints the figures, the ratios and
RESULT pass|FAIL (import at most 2x mdb-export; the second start imports nothing)."""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
BUILD = os.environ.get("APPWEB_BUILD_DIR") or os.path.join(HERE, "..", "build")
sys.path.insert(0, os.path.join(HERE, "..", "tests", "http"))
import accessfile  # noqa: E402

RUNS = 5


def export_all(mdb, folder):
    """What a user runs to get every table out: mdb-tables, then mdb-export per table."""
    tables = subprocess.run(["mdb-tables", "-1", mdb], capture_output=True, text=True,
                            check=True).stdout.splitlines()
    for t in tables:
        with open(os.path.join(folder, t + ".csv"), "wb") as out:
            subprocess.run(["mdb-export", mdb, t], stdout=out, check=True)
    return len(tables)


def import_once(mdb, target):
    if os.path.exists(target):
        os.remove(target)
    subprocess.run([os.path.join(BUILD, "appweb-import"), mdb, target], capture_output=True,
                   check=True)


def timed(fn):
    start = time.perf_counter()
    fn()
    return time.perf_counter() - start


def start_server(*args):
    """Seconds from exec to the start-up line, and the lines printed before it."""
    start = time.perf_counter()
    proc = subprocess.Popen([os.path.join(BUILD, "appweb"), "--port", "0", *args],
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    lines = []
    for line in proc.stdout:
        lines.append(line.rstrip())
        if "HTTP Server is active" in line:
            break
    took = time.perf_counter() - start
    proc.terminate()
    proc.wait(10)
    return took, lines


def main():
    mdb = sys.argv[1] if len(sys.argv) > 1 else accessfile.northwind_mdb()
    with tempfile.TemporaryDirectory(prefix="appweb-bench-") as folder:
        copy = os.path.join(folder, os.path.basename(mdb))
        shutil.copyfile(mdb, copy)
        csv = os.path.join(folder, "csv")
        os.mkdir(csv)
        target = os.path.join(folder, "import.db")
        ours, ref = [], []
        for _ in range(RUNS):
            ref.append(timed(lambda: export_all(copy, csv)))
            ours.append(timed(lambda: import_once(copy, target)))
        tables = export_all(copy, csv)
        size = os.path.getsize(copy)
        print(f"file: {mdb} ({size:,} bytes, {tables} tables)")
        print(f"{'':34} {'best ms':>9} {'median ms':>10}")
        for name, xs in (("mdb-export, all tables to CSV", ref), ("appweb-import (tables, indexes, views)", ours)):
            xs = sorted(xs)
            print(f"{name:34.34} {xs[0] * 1000:9.1f} {xs[len(xs) // 2] * 1000:10.1f}")
        ratio = min(ours) / min(ref)
        print(f"import / mdb-export: {ratio:.2f}x (goal <= 2x)")

        first, first_lines = start_server("--db", copy)
        second, second_lines = start_server("--db", copy)
        bundled, _ = start_server("--db", os.path.join(BUILD, "Northwind.db"))
        imported_again = any(l.startswith("Importing") for l in second_lines)
        reused = any(l.startswith("Using the cache of") for l in second_lines)
        print(f"start, first (imports): {first * 1000:.1f} ms; second: {second * 1000:.1f} ms "
              f"({'imports again' if imported_again else 'no import, cache reused' if reused else '?'}); "
              f"bundled database: {bundled * 1000:.1f} ms")
        print(f"second start / start on the bundled database: {second / bundled:.2f}x")
        ok = ratio <= 2.0 and reused and not imported_again
        print("RESULT " + ("pass" if ok else "FAIL"))
        return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
