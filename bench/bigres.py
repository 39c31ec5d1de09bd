"""Pages of a 1,000,000-row table, first and repeated, beside the sqlite3 shell.

For each shape of query it times, through the real server, the first request for page 1
and for the last page (the first for that SQL text: a fresh server, so the result cache
is empty, on a session whose connection is already open, the file in the OS cache),
the same page asked again, and a different deep page of a result already counted (asked
three seconds after page 1, as a user reading page 1 would). The reference for each page is
the sqlite3 shell asking that page with LIMIT/OFFSET and COUNT(*) in one process,
process start included, run right after the server's requests of each run, so that both
meet the same load of the machine. Median of 7 runs of each. Beside the time, for the
first requests, the processor time each side spent (the server's threads during the
request; the shell's process): on a busy machine the time is mostly waiting for a core,
and this is the work itself.

    python3 bench/bigres.py [--runs N] [--db FILE] [--shape WORD]...
"""
import argparse
import glob
import http.client
import resource
import os
import re
import shutil
import sqlite3
import statistics
import subprocess
import sys
import time
import urllib.parse

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "http"))
from harness import APPWEB_BIN, AppwebServer  # noqa: E402

BUILD = os.path.dirname(os.path.abspath(APPWEB_BIN))
ROWS = 1_000_000
SIZE = 20
LAST = ROWS // SIZE

# name, (fldNames, tblNames, where, orderBy) as the page sends them, and the SQL the
# shell is given for the same rows (its own LIMIT/OFFSET appended) and for the count.
SHAPES = [
    ("whole table by its key", ("", "big", "", ""),
     "SELECT * FROM big ORDER BY 1", "SELECT COUNT(*) FROM big"),
    ("WHERE on an unindexed column", ("", "big", "price > 500", ""),
     "SELECT * FROM big WHERE price > 500 ORDER BY 1",
     "SELECT COUNT(*) FROM big WHERE price > 500"),
    ("ORDER BY an unindexed column", ("", "big", "", "price"),
     "SELECT * FROM big ORDER BY price", "SELECT COUNT(*) FROM big"),
    ("join of two tables",
     ("big.id, big.name, Categories.CategoryName",
      "big INNER JOIN Categories ON Categories.CategoryID = 1 + big.id Mod 8", "", "1"),
     "SELECT big.id, big.name, Categories.CategoryName FROM big INNER JOIN Categories "
     "ON Categories.CategoryID = 1 + big.id % 8 ORDER BY 1",
     "SELECT COUNT(*) FROM big INNER JOIN Categories ON Categories.CategoryID = 1 + big.id % 8"),
]


def make_database(path):
    """Northwind and big(id, name, price, day) of 1,000,000 rows, as the peers make it."""
    if os.path.exists(path):
        return
    tmp = path + ".tmp"
    shutil.copy(os.path.join(BUILD, "Northwind.db"), tmp)
    db = sqlite3.connect(tmp)
    db.executescript(
        "CREATE TABLE big(id INTEGER PRIMARY KEY, name TEXT, price REAL, day TEXT);"
        "WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c WHERE i < %d) "
        "INSERT INTO big SELECT i, printf('item %%07d', i), round(((i*7919) %% 100000)/100.0, 2), "
        "date('2000-01-01', '+'||(i%%9000)||' days') FROM c;" % ROWS)
    db.commit()
    db.close()
    os.replace(tmp, path)


class Session:
    """One browser on one kept-alive connection, with its cookie."""

    def __init__(self, port):
        self.conn = http.client.HTTPConnection("127.0.0.1", port, timeout=600)
        self.cookie = None
        self.get("/")
        self.get("/")

    def get(self, target):
        headers = {"Cookie": "IW_MyApp=" + self.cookie} if self.cookie else {}
        start = time.perf_counter()
        self.conn.request("GET", target, headers=headers)
        reply = self.conn.getresponse()
        body = reply.read()
        seconds = time.perf_counter() - start
        m = re.search(r"IW_MyApp=([^;]*)", reply.getheader("Set-Cookie") or "")
        if m:
            self.cookie = m.group(1)
        if reply.status != 200:
            raise RuntimeError("%s answered %d: %s" % (target, reply.status, body[:200]))
        return seconds, body

    def close(self):
        self.conn.close()


def page_target(shape, page):
    fields, table, where, order = shape
    params = {"fldNames": fields, "tblNames": table, "where": where, "orderBy": order,
              "page": page, "rp": SIZE}
    return "/rest/sqlselect?" + urllib.parse.urlencode({k: v for k, v in params.items() if v != ""})


def fresh_session(db):
    server = AppwebServer("--db", db).start()
    session = Session(server.port)
    session.get("/rest/sqlselect?tblNames=Shippers")  # the session's connection is open
    return server, session


def cpu_seconds(pid):
    """The processor time of every thread of a process so far."""
    total = 0
    for task in glob.glob("/proc/%d/task/*/schedstat" % pid):
        try:
            with open(task) as f:
                total += int(f.read().split()[0])
        except OSError:
            pass  # a thread that ended meanwhile
    return total / 1e9


def timed_get(server, session, target):
    """A request's time and the server's processor time during it."""
    before = cpu_seconds(server.proc.pid)
    seconds = session.get(target)[0]
    return seconds, cpu_seconds(server.proc.pid) - before


class ShellPage:
    """The shell asking one page: one run at a time, between the server's runs."""

    def __init__(self, db, sql, count_sql, offset):
        self.args = ["sqlite3", "-readonly", db,
                     "%s LIMIT %d OFFSET %d; %s;" % (sql, SIZE, offset, count_sql)]
        self.times = []
        self.cpu = []

    def run(self):
        if len(self.times) >= 3 and statistics.median(self.times) > 10:
            return  # a pathological reference: three runs say enough
        used = resource.getrusage(resource.RUSAGE_CHILDREN)
        start = time.perf_counter()
        subprocess.run(self.args, check=True, stdout=subprocess.DEVNULL)
        self.times.append(time.perf_counter() - start)
        now = resource.getrusage(resource.RUSAGE_CHILDREN)
        self.cpu.append(now.ru_utime - used.ru_utime + now.ru_stime - used.ru_stime)

    def ms(self):
        return statistics.median(self.times) * 1000


def rows_of(body):
    return re.search(rb'"rowCount":(\d+)', body).group(1).decode()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--runs", type=int, default=7)
    ap.add_argument("--db", default=os.path.join(BUILD, "bench-big.db"))
    ap.add_argument("--shape", action="append", default=[],
                    help="only the shapes whose name holds this word (may be repeated)")
    args = ap.parse_args()
    make_database(args.db)
    print("load average at start: %s" % " ".join(open("/proc/loadavg").read().split()[:3]))
    print("%-30s %-40s %10s %10s %8s %s" % ("shape", "request", "appweb ms", "shell ms", "ratio", "goal"))
    for name, shape, sql, count_sql in SHAPES:
        if args.shape and not any(word in name for word in args.shape):
            continue
        first1, again1, other, first_last, again_last = [], [], [], [], []
        cpu1, cpu_last = [], []
        refs = None
        for _ in range(args.runs):
            server, s = fresh_session(args.db)
            try:
                before = cpu_seconds(server.proc.pid)
                t, body = s.get(page_target(shape, 1))
                cpu1.append(cpu_seconds(server.proc.pid) - before)
                first1.append(t)
                if refs is None:
                    rows = int(rows_of(body))
                    last = max(1, (rows + SIZE - 1) // SIZE)
                    deep = (rows // SIZE) * 3 // 5
                    refs = [ShellPage(args.db, sql, count_sql, (page - 1) * SIZE)
                            for page in (1, last, deep)]
                again1.append(s.get(page_target(shape, 1))[0])
                time.sleep(3.0)
                other.append(s.get(page_target(shape, deep))[0])
            finally:
                s.close()
                server.stop()
            refs[0].run()
            refs[2].run()
            server, s = fresh_session(args.db)
            try:
                t, cpu = timed_get(server, s, page_target(shape, last))
                first_last.append(t)
                cpu_last.append(cpu)
                again_last.append(s.get(page_target(shape, last))[0])
            finally:
                s.close()
                server.stop()
            refs[1].run()
        ref1, ref_last, ref_deep = (ref.ms() for ref in refs)
        for label, times, ref, goal, cpu in [
                ("first request, page 1", first1, ref1, "<= 1.0x", (cpu1, refs[0].cpu)),
                ("first request, last page %d" % last, first_last, ref_last, "<= 1.0x",
                 (cpu_last, refs[1].cpu)),
                ("page 1 again", again1, ref1, "<= 0.05x", None),
                ("last page again", again_last, ref_last, "<= 0.05x", None),
                ("another deep page %d (counted)" % deep, other, ref_deep, "<= 0.05x", None)]:
            ms = statistics.median(times) * 1000
            line = "%-30s %-40s %10.2f %10.2f %7.3fx %-8s" % (name, label, ms, ref, ms / ref, goal)
            if cpu:
                ours, shell = (statistics.median(c) * 1000 for c in cpu)
                line += " processor ms %.1f beside %.1f: %.3fx" % (ours, shell, ours / shell)
            print(line)
        sys.stdout.flush()
    print("load average at end: %s" % " ".join(open("/proc/loadavg").read().split()[:3]))


if __name__ == "__main__":
    main()
