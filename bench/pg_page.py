"""Benchmark: pages on a PostgreSQL server through appweb, beside psql asking the same
pages in the same run, and appweb's resident memory while it pages.

For each page (Orders page 1 with the ad-hoc select's default texts; the last page of
20 rows of a 1,000,000-row table) it times appweb's whole reply over HTTP in a live
session (the count, then the page, as the service does) and, as the references, what a
user would run for the same answer with psql: the count(*) and the page with LIMIT and
OFFSET, both as one psql command (connection included) and inside one open psql session
(a long-lived psql process fed by its standard input, timed by this script from sending
the two statements to reading the end of their answer, as the HTTP request is timed from
sending it to reading the end of the reply). Best and median of the runs, in ms, and
the ratios of the medians. Then it pages through the big table and prints appweb's
resident memory before and after. Run by bench/pg_page.sh, which makes the cluster.
"""
import os
import statistics
import subprocess
import sys
import time
from urllib.parse import urlencode

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "http"))
import harness  # noqa: E402

ROWS = 1_000_000
RUNS = 21
STATE = harness.pg_state()


def superuser(sql):
    cmd = STATE["PG_SUPER"].split() + ["-v", "ON_ERROR_STOP=1", "-c", sql]
    subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL, timeout=600)


def make_big_table():
    superuser(
        'CREATE TABLE "Big" ("ID" integer PRIMARY KEY, "Name" citext COLLATE "C", '
        '"Amount" numeric(19,4), "Created" timestamp(0), "Note" text)')
    superuser(
        f"INSERT INTO \"Big\" SELECT n, 'Customer number ' || n, (n % 1000) / 4.0, "
        f"TIMESTAMP '2000-01-01' + (n % 9000) * INTERVAL '1 day', "
        f"'A note of some length for row ' || n || ' that the grid never shows' "
        f"FROM generate_series(1, {ROWS}) AS n")
    superuser('ANALYZE "Big"; GRANT SELECT ON "Big" TO appweb_reader')


def psql_env():
    return dict(os.environ, PGPASSFILE=STATE["PGPASSFILE"])


def psql_command(sqls):
    """One psql command per page, as a user types it: wall times in ms."""
    cmd = ["psql", "-X", "-q", "-A", "-t", "-d", STATE["PG_URI"]]
    for sql in sqls:
        cmd += ["-c", sql]
    times = []
    for _ in range(RUNS):
        t0 = time.perf_counter()
        subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL, env=psql_env(), timeout=600)
        times.append((time.perf_counter() - t0) * 1000)
    return times


class PsqlSession:
    """One psql process for the whole run, fed statements on its standard input."""

    MARK = "appweb-bench-answer-end"

    def __init__(self):
        self.proc = subprocess.Popen(["psql", "-X", "-q", "-A", "-t", "-d", STATE["PG_URI"]],
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     env=psql_env(), bufsize=0)

    def ask(self, sqls):
        """Sends the statements and reads up to the end of their answer."""
        self.proc.stdin.write(("".join(sql + ";\n" for sql in sqls) +
                               f"\\echo {self.MARK}\n").encode())
        out = b""
        end = (self.MARK + "\n").encode()
        while not out.endswith(end):
            chunk = os.read(self.proc.stdout.fileno(), 1 << 16)
            if not chunk:
                raise RuntimeError("psql ended: " + out[-300:].decode(errors="replace"))
            out += chunk
        return out

    def times(self, sqls):
        self.ask(sqls)  # warm, as appweb's first request is
        times = []
        for _ in range(RUNS):
            t0 = time.perf_counter()
            self.ask(sqls)
            times.append((time.perf_counter() - t0) * 1000)
        return times

    def close(self):
        self.proc.stdin.close()
        self.proc.wait(timeout=60)


def appweb_page(client, target):
    times = []
    client.get(target)  # warm: the session's first use of this text
    for _ in range(RUNS):
        t0 = time.perf_counter()
        reply = client.get(target)
        times.append((time.perf_counter() - t0) * 1000)
        assert reply.status == 200, reply.text[:300]
    return times


def figure(times):
    return f"{min(times):.2f} / {statistics.median(times):.2f}"


def rss_kib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def main():
    make_big_table()
    last = ROWS // 20
    pages = [
        ("Orders, page 1 (830 rows)", "/rest/sqlselect?" + urlencode({"tblNames": "orders"}),
         ['SELECT count(*) FROM "Orders"',
          'SELECT * FROM "Orders" ORDER BY 1 LIMIT 20 OFFSET 0']),
        (f"Big, last page ({ROWS:,} rows)",
         "/rest/sqlselect?" + urlencode({"tblNames": "Big", "page": last, "rp": 20}),
         ['SELECT count(*) FROM "Big"',
          f'SELECT * FROM "Big" ORDER BY 1 LIMIT 20 OFFSET {ROWS - 20}']),
    ]
    session = PsqlSession()
    load_before = os.getloadavg()[0]
    with harness.AppwebServer() as server:
        client = server.client()
        client.start_session()
        print("best / median of", RUNS, "runs, in ms; ratios of the medians")
        print("| page | appweb | psql command | ratio | psql open session | ratio |")
        print("| --- | ---: | ---: | ---: | ---: | ---: |")
        for name, target, sqls in pages:
            ours = appweb_page(client, target)
            command = psql_command(sqls)
            opened = session.times(sqls)
            mine = statistics.median(ours)
            print(f"| {name} | {figure(ours)} | {figure(command)} | "
                  f"{mine / statistics.median(command):.2f} | {figure(opened)} | "
                  f"{mine / statistics.median(opened):.2f} |")
        # What any reply of appweb costs the same client: the page's HTML, no database.
        print(f"\nappweb's own page (HTML, no database) over HTTP: {figure(appweb_page(client, '/'))}")
        print(f"load average (1 min): {load_before:.1f} before, {os.getloadavg()[0]:.1f} after "
              f"the timings ({os.cpu_count()} cores)")
        session.close()

        # Memory while paging: pages spread over the big table, then again.
        pid = server.proc.pid
        client.get(pages[1][1])
        before = rss_kib(pid)
        step = max(1, last // 50)
        for _ in range(2):
            for page in range(1, last + 1, step):
                client.get("/rest/sqlselect?" + urlencode({"tblNames": "Big", "page": page, "rp": 20}))
        after = rss_kib(pid)
        print(f"\nappweb resident memory: {before:,} KiB before paging, {after:,} KiB after "
              f"{2 * len(range(1, last + 1, step))} pages of the big table "
              f"({(after - before) / before * 100:+.1f} %)")


if __name__ == "__main__":
    main()
