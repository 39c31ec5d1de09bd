"""Different deep pages of a result already counted, under 16 connections, beside
phpLiteAdmin.

Users who have seen page 1 of a 1,000,000-row result jump about it: every request asks
a page past row 20,000 that no request of the run asked before (so no reply kept from an
earlier one can answer), in a session of a pool of 64. Two results: the table `big` by its key, and the join of `big` with Categories that
bench/bigres.py times. appweb answers them through "/rest/sqlselect" (the page and the
count), after page 1 of each was asked once and its ordered keys had time to be made (as
a reader of page 1 gives them). The peer is Debian's phpLiteAdmin under nginx and
php-fpm with the process numbers of Debian's packaged pool, on the same file: `big`'s
pages by its own paging (row_view, which counts the rows too), the join's by its SQL
box with LIMIT/OFFSET (which does not count). wrk -t2 -c16 for each, in one run.

    bench/deep_pages.sh [--duration 10] [--sessions 64]
"""
import argparse
import http.client
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import urllib.parse

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "http"))
sys.path.insert(0, HERE)
import bigres  # noqa: E402
import harness  # noqa: E402
from nginxref import free_port, require_tools  # noqa: E402

SIZE = 20
FIRST_DEEP = 1001  # the first page past row 20,000
PASSWORD = "deep-pages-bench"
JOIN_FROM = "big INNER JOIN Categories ON Categories.CategoryID = 1 + big.id Mod 8"
JOIN_SQL = ("SELECT big.id, big.name, Categories.CategoryName FROM big INNER JOIN Categories "
            "ON Categories.CategoryID = 1 + big.id % 8 ORDER BY 1 LIMIT 20 OFFSET ")

NGINX_CONF = """
user www-data;
worker_processes {workers};
daemon off;
pid {prefix}/nginx.pid;
error_log {prefix}/error.log warn;
events {{ worker_connections 1024; }}
http {{
  access_log off;
  keepalive_timeout 65;
  client_body_temp_path {prefix}/client_body;
  fastcgi_temp_path {prefix}/fastcgi;
  server {{
    listen 127.0.0.1:{port};
    root {prefix}/www;
    location ~ \\.php$ {{
      include /etc/nginx/fastcgi.conf;
      fastcgi_pass unix:{prefix}/php-fpm.sock;
    }}
  }}
}}
"""

# Debian's packaged pool (www.conf) has these process numbers.
FPM_CONF = """
[global]
pid = {prefix}/php-fpm.pid
error_log = {prefix}/php-fpm.log
daemonize = no

[bench]
user = www-data
group = www-data
listen = {prefix}/php-fpm.sock
listen.owner = www-data
listen.group = www-data
listen.mode = 0660
pm = dynamic
pm.max_children = 5
pm.start_servers = 2
pm.min_spare_servers = 1
pm.max_spare_servers = 3
php_admin_value[session.save_path] = {prefix}/sessions
php_admin_value[sys_temp_dir] = {prefix}/tmp
env[BENCH_PASSWORD] = "{password}"
"""

# phpLiteAdmin reads ./phpliteadmin.config.php from the working folder.
PLA_INDEX = """<?php
chdir(__DIR__);
include "/usr/share/phpliteadmin/phpliteadmin.php";
"""
PLA_CONFIG = """<?php
$password = getenv('BENCH_PASSWORD');
$directory = false;
$databases = array(array('path' => '{db}', 'name' => 'big'));
$rowsNum = 20;
"""


def wait_for_port(port, proc, what):
    deadline = time.time() + 15
    while time.time() < deadline:
        if proc.poll() is not None:
            raise RuntimeError(what + " stopped")
        try:
            http.client.HTTPConnection("127.0.0.1", port, timeout=1).request("HEAD", "/")
            return
        except OSError:
            time.sleep(0.1)
    raise RuntimeError(what + " did not start")


class Peer:
    """nginx and php-fpm serving phpLiteAdmin on `db`, in a folder of their own."""

    def __init__(self, prefix, db):
        self.prefix, self.db, self.port, self.procs = prefix, db, free_port(), []

    def start(self):
        p = self.prefix
        for d in ("www", "sessions", "tmp", "client_body", "fastcgi"):
            os.makedirs(os.path.join(p, d), exist_ok=True)
        with open(os.path.join(p, "www", "pla.php"), "w") as f:
            f.write(PLA_INDEX)
        with open(os.path.join(p, "www", "phpliteadmin.config.php"), "w") as f:
            f.write(PLA_CONFIG.replace("{db}", self.db))
        with open(os.path.join(p, "php-fpm.conf"), "w") as f:
            f.write(FPM_CONF.format(prefix=p, password=PASSWORD))
        with open(os.path.join(p, "nginx.conf"), "w") as f:
            f.write(NGINX_CONF.format(workers=os.cpu_count() or 1, prefix=p, port=self.port))
        subprocess.run(["chown", "-R", "www-data:www-data", p], check=True)
        os.chmod(p, 0o755)
        fpm = sorted(f for f in os.listdir("/usr/sbin") if f.startswith("php-fpm"))[-1]
        self.procs.append(subprocess.Popen(["/usr/sbin/" + fpm, "-y", p + "/php-fpm.conf", "-F"],
                                           stdout=subprocess.DEVNULL, stderr=subprocess.STDOUT))
        self.procs.append(subprocess.Popen(["nginx", "-c", p + "/nginx.conf", "-p", p],
                                           stdout=subprocess.DEVNULL, stderr=subprocess.STDOUT))
        wait_for_port(self.port, self.procs[-1], "nginx")
        for _ in range(100):
            if os.path.exists(p + "/php-fpm.sock"):
                return self
            time.sleep(0.1)
        raise RuntimeError("php-fpm did not start")

    def stop(self):
        for proc in reversed(self.procs):
            proc.terminate()
        for proc in self.procs:
            proc.wait(10)

    def base(self):
        return "/pla.php?database=" + urllib.parse.quote(self.db, safe="")

    def login(self):
        """A logged-in session: its Cookie header value and its form token."""
        c = http.client.HTTPConnection("127.0.0.1", self.port, timeout=60)
        c.request("GET", "/pla.php")
        reply = c.getresponse()
        page = reply.read().decode("utf-8", "replace")
        cookie = re.search(r"(PHPSESSID=[^;]*)", reply.getheader("Set-Cookie")).group(1)
        token = re.search(r'name="token" value="([^"]*)"', page).group(1)
        body = urllib.parse.urlencode({"password": PASSWORD, "login": "Log In", "token": token})
        c.request("POST", "/pla.php", body=body, headers={
            "Cookie": cookie, "Content-Type": "application/x-www-form-urlencoded"})
        reply = c.getresponse()
        reply.read()
        m = re.search(r"(PHPSESSID=[^;]*)", reply.getheader("Set-Cookie") or "")
        cookie = m.group(1) if m else cookie
        c.request("GET", self.base() + "&view=sql", headers={"Cookie": cookie})
        page = c.getresponse().read().decode("utf-8", "replace")
        token = re.search(r'name="token" value="([^"]*)"', page).group(1)
        c.close()
        return cookie, token


def fetch(port, path, cookie, body=None):
    c = http.client.HTTPConnection("127.0.0.1", port, timeout=120)
    headers = {"Cookie": cookie}
    if body is not None:
        headers["Content-Type"] = "application/x-www-form-urlencoded"
    c.request("POST" if body is not None else "GET", path, body=body, headers=headers)
    reply = c.getresponse()
    data = reply.read()
    c.close()
    return reply.status, data


def fill(text, page, token):
    return (text.replace("%PAGE%", str(page)).replace("%OFFSET%", str((page - 1) * SIZE))
            .replace("%TOKEN%", token))


def run_wrk(port, sessions_file, last, path, body, duration):
    cmd = ["wrk", "-t2", "-c16", f"-d{duration}s", "--timeout", "30s",
           "-s", os.path.join(HERE, "deep_pages.lua"), f"http://127.0.0.1:{port}/", "--",
           sessions_file, "2", str(FIRST_DEEP), str(last), str(SIZE), path]
    if body:
        cmd.append(body)
    out = subprocess.run(cmd, capture_output=True, text=True, check=True).stdout
    m = re.search(r"RESULT (.*)", out)
    if not m:
        raise RuntimeError("wrk gave no summary:\n" + out)
    return {k: float(v) for k, v in (kv.split("=") for kv in m.group(1).split())}


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--duration", type=int, default=10, help="seconds per wrk run")
    ap.add_argument("--sessions", type=int, default=64, help="sessions in each pool")
    args = ap.parse_args()
    require_tools("wrk", "nginx")
    if not os.path.exists("/usr/share/phpliteadmin/phpliteadmin.php"):
        raise SystemExit("phpliteadmin is missing: run scripts/install-deps.sh --bench")
    bigres.make_database(os.path.join(bigres.BUILD, "bench-big.db"))

    with tempfile.TemporaryDirectory(prefix="appweb-deep-") as prefix:
        os.chmod(prefix, 0o755)  # the peer's processes run as www-data
        # One file for both: the peer opens it read-write, as it is deployed.
        db = os.path.join(prefix, "data", "big.db")
        os.makedirs(os.path.dirname(db))
        shutil.copy(os.path.join(bigres.BUILD, "bench-big.db"), db)
        peer = Peer(os.path.join(prefix, "peer"), db)
        server = None
        try:
            peer.start()
            subprocess.run(["chown", "-R", "www-data:www-data", os.path.dirname(db)], check=True)
            server = harness.AppwebServer("--db", db, "--session-timeout-seconds", "3600").start()
            ours, theirs = [], []
            for _ in range(args.sessions):
                c = server.client()
                c.start_session()
                ours.append((harness.COOKIE + "=" + c.cookie, ""))
                theirs.append(peer.login())
            files = {}
            for name, pool in (("appweb", ours), ("peer", theirs)):
                files[name] = os.path.join(prefix, name + ".sessions")
                with open(files[name], "w") as f:
                    f.writelines("%s\t%s\n" % s for s in pool)

            def sqlselect(params):
                return "/rest/sqlselect?" + urllib.parse.urlencode(params) + "&page=%PAGE%&rp=20"

            join_body = ("queryval=" + urllib.parse.quote(JOIN_SQL) + "%OFFSET%"
                         "&delimiter=%3B&query=Go&token=%TOKEN%")
            shapes = [
                ("big by its key, pages 1,001-50,000",
                 sqlselect({"tblNames": "big"}), None,
                 peer.base() + "&table=big&action=row_view&numRows=20&startRow=%OFFSET%", None),
                ("join of big and Categories, pages 1,001-50,000",
                 sqlselect({"fldNames": "big.id, big.name, Categories.CategoryName",
                            "tblNames": JOIN_FROM, "orderBy": "1"}), None,
                 peer.base() + "&view=sql", join_body),
            ]
            print("load average at start: %s" % " ".join(open("/proc/loadavg").read().split()[:3]))
            print("wrk -t2 -c16 -d%ds, %d sessions each, a page of 1,001..50,000 not asked before a request"
                  % (args.duration, args.sessions))
            print("%-48s %-12s %10s %9s %9s   %s" % ("result", "server", "req/s", "p50 ms", "p99 ms",
                                                    "ratio req/s (goal >= 10x)"))
            for name, our_path, our_body, peer_path, peer_body in shapes:
                # Each answers a known page right; appweb has counted the result once,
                # and its keys are made while a reader looks at page 1.
                page = 30000
                cookie, token = ours[0]
                status, body = fetch(server.port, fill(our_path, 1, token), cookie)
                assert status == 200, body[:300]
                time.sleep(3.0)
                for who, port, path, form, (cookie, token) in (
                        ("appweb", server.port, our_path, our_body, ours[0]),
                        ("phpLiteAdmin", peer.port, peer_path, peer_body, theirs[0])):
                    status, body = fetch(port, fill(path, page, token), cookie,
                                         fill(form, page, token) if form else None)
                    want = b"item %07d" % (page * SIZE)
                    if status != 200 or want not in body:
                        raise SystemExit("%s: page %d is not right (%d): %s" % (who, page, status, body[:300]))
                results = []
                for who, port, path, form in (("appweb", server.port, our_path, our_body),
                                              ("phpLiteAdmin", peer.port, peer_path, peer_body)):
                    r = run_wrk(port, files["appweb" if who == "appweb" else "peer"],
                                bigres.LAST, path, form, args.duration)
                    results.append(r)
                    bad = int(r["errors"] + r["status_errors"])
                    print("%-48s %-12s %10.1f %9.2f %9.2f%s" % (
                        name, who, r["rps"], r["p50_us"] / 1000, r["p99_us"] / 1000,
                        "  (%d failed)" % bad if bad else ""))
                print("%-48s %-12s %10s %9s %9s   %.1fx" % ("", "", "", "", "",
                                                            results[0]["rps"] / results[1]["rps"]))
                sys.stdout.flush()
            print("load average at end: %s" % " ".join(open("/proc/loadavg").read().split()[:3]))
        finally:
            if server is not None:
                server.stop()
            peer.stop()


if __name__ == "__main__":
    main()
