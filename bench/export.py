#!/usr/bin/env python3
"""The export of a 1,000,000-row table as CSV through "/rest/export", beside the sqlite3
shell writing the same SELECT in its ".mode csv" (what a user would run for the same
file), in the same run: the time of each and their ratio (goal: at most 1.5), the
bytes written, and the server's resident memory sampled every 20 ms during the export
(goal: flat, whatever the table's size).

The table (OrderID, ProductID, UnitPrice as Currency, Quantity, Discount as Single,
OrderDate, a product name) is made once in a copy of the database by the sqlite3
shell. The export is read by curl into /dev/null; the shell writes into /dev/null.

With --pg the same table is made on a PostgreSQL server (the cluster bench/export.sh
starts) and served from there; the reference is then psql writing the same SELECT with
COPY ... TO STDOUT (CSV, HEADER), one psql command, connection included.

    bench/export.sh [--pg] [--rows 1000000] [--runs 3]
"""
import argparse
import os
import shlex
import shutil
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "http"))
import harness  # noqa: E402

MAKE_TABLE = """
CREATE TABLE Big (OrderID INTEGER, ProductID INTEGER, UnitPrice CURRENCY, Quantity SMALLINT,
                  Discount SINGLE, OrderDate DATETIME, ProductName VARCHAR(40));
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < {rows})
INSERT INTO Big SELECT 10000 + i / 3, 1 + i % 77, round((i % 9000) / 100.0 + 0.25, 2),
       1 + i % 120, (i % 5) * 0.05,
       printf('%04d-%02d-%02d 00:00:00', 1996 + i % 3, 1 + i % 12, 1 + i % 28),
       'Product ' || (i % 77) || ', "boxed"'
FROM n;
"""
SELECT = "SELECT * FROM Big ORDER BY 1"
MAKE_PG_TABLE = """
CREATE TABLE "Big" ("OrderID" integer, "ProductID" integer, "UnitPrice" numeric(19,4),
                    "Quantity" smallint, "Discount" real, "OrderDate" timestamp(0),
                    "ProductName" varchar(40));
INSERT INTO "Big" SELECT 10000 + i / 3, 1 + i % 77, round((i % 9000) / 100.0 + 0.25, 2),
       1 + i % 120, (i % 5) * 0.05,
       TIMESTAMP '1996-01-01' + (i % 3) * INTERVAL '1 year' + (i % 12) * INTERVAL '1 month'
         + (i % 28) * INTERVAL '1 day',
       'Product ' || (i % 77) || ', "boxed"'
FROM generate_series(1, {rows}) AS i;
ANALYZE "Big";
GRANT SELECT ON "Big" TO appweb_reader;
"""
PG_COPY = 'COPY (SELECT * FROM "Big" ORDER BY 1) TO STDOUT WITH (FORMAT csv, HEADER)'


class SqliteSource:
    """The table in a copy of the bundled database; the sqlite3 shell as the reference."""
    name = "sqlite3 .mode csv"

    def __init__(self, tmp, rows):
        self.db = os.path.join(tmp, "Northwind.db")
        shutil.copy2(os.path.join(harness.BUILD_DIR, "Northwind.db"), self.db)
        subprocess.run(["sqlite3", self.db], input=MAKE_TABLE.format(rows=rows), text=True, check=True)

    def server_args(self):
        return ["--db", self.db]

    def reference(self, out):
        subprocess.run(["sqlite3", "-readonly", self.db, ".mode csv", ".headers on", SELECT],
                       stdout=out, check=True)


class PgSource:
    """The table on the cluster bench/export.sh started; psql's COPY as the reference."""
    name = "psql COPY ... csv"

    def __init__(self, tmp, rows):
        self.state = harness.pg_state()
        if not self.state:
            sys.exit("export bench: --pg needs the cluster of bench/export.sh --pg")
        subprocess.run(shlex.split(self.state["PG_SUPER"]) + ["-v", "ON_ERROR_STOP=1"],
                       input=MAKE_PG_TABLE.format(rows=rows), text=True, check=True,
                       stdout=subprocess.DEVNULL)

    def server_args(self):
        return []  # the harness serves the cluster's database

    def reference(self, out):
        subprocess.run(["psql", "-X", "-q", "-d", self.state["PG_URI"], "-c", PG_COPY], stdout=out,
                       check=True, env=dict(os.environ, PGPASSFILE=self.state["PGPASSFILE"]))


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--rows", type=int, default=1000000)
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--pg", action="store_true", help="serve the table from PostgreSQL")
    args = ap.parse_args()
    for tool in ("psql" if args.pg else "sqlite3", "curl"):
        if shutil.which(tool) is None:
            sys.exit("export bench: needs %s (scripts/install-deps.sh --bench)" % tool)

    with tempfile.TemporaryDirectory(prefix="appweb-export-bench-") as tmp:
        source = (PgSource if args.pg else SqliteSource)(tmp, args.rows)
        server = harness.AppwebServer(*source.server_args(), "--query-time-limit-ms", "600000").start()
        try:
            client = server.client()
            client.start_session()
            url = "http://127.0.0.1:%d/rest/export?tblNames=Big" % server.port
            cookie = "%s=%s" % (harness.COOKIE, client.cookie)
            print("export of %d rows as CSV, %d runs each (best and median)" % (args.rows, args.runs))
            ours, theirs, sizes, samples = [], [], [], []
            for run in range(args.runs):
                done = threading.Event()
                trace = []

                def sample():
                    while not done.is_set():
                        trace.append(harness.rss_kib(server.proc.pid))
                        time.sleep(0.02)

                before = harness.rss_kib(server.proc.pid)
                sampler = threading.Thread(target=sample)
                sampler.start()
                start = time.monotonic()
                out = subprocess.run(["curl", "-s", "-f", "-o", "/dev/null", "-w", "%{size_download}",
                                      "-H", "Cookie: " + cookie, url], capture_output=True, text=True,
                                     check=True)
                ours.append(time.monotonic() - start)
                done.set()
                sampler.join()
                sizes.append(int(out.stdout))
                samples.append((before, max(trace or [before]), harness.rss_kib(server.proc.pid)))

                start = time.monotonic()
                with open(os.devnull, "w") as null:
                    source.reference(null)
                theirs.append(time.monotonic() - start)
        finally:
            server.stop()

        with tempfile.TemporaryFile() as out:
            source.reference(out)
            shell_bytes = out.tell()
    ours.sort()
    theirs.sort()
    best = ours[0] / theirs[0]
    median = ours[len(ours) // 2] / theirs[len(theirs) // 2]
    print("  appweb /rest/export : best %.2f s, median %.2f s, %.1f MB"
          % (ours[0], ours[len(ours) // 2], sizes[0] / 1e6))
    print("  %-20s: best %.2f s, median %.2f s, %.1f MB"
          % (source.name, theirs[0], theirs[len(theirs) // 2], shell_bytes / 1e6))
    print("  ratio (goal <= 1.5) : best %.2fx, median %.2fx" % (best, median))
    for i, (before, peak, after) in enumerate(samples):
        print("  server RSS run %d    : %.1f MB before, %.1f MB peak during, %.1f MB after (+%.1f MB)"
              % (i + 1, before / 1024, peak / 1024, after / 1024, (peak - before) / 1024))


if __name__ == "__main__":
    main()
