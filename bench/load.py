#!/usr/bin/env python3
"""Load benchmark of the two data services, beside nginx serving the same bytes.

Starts the built appweb on a free port, opens one session per connection (the
browser's start exchange), and drives "/rest/customers" page 1 and "/rest/sqlselect"
for orders page 5 with wrk over keep-alive connections, each connection sending its
own session's cookie. In the same run nginx (Debian's nginx-light) serves the very
reply bytes as static files on another free port under the same wrk load; the table
gives requests per second and p99 latency of both and their ratio.

    bench/load.sh [--duration 10] [--connections 64] [-- extra appweb arguments]
"""
import argparse
import os
import re
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "http"))
import harness  # noqa: E402
from nginxref import free_port, require_tools, start_nginx  # noqa: E402

TARGETS = [
    ("customers page 1", "/rest/customers?company=&Country=-1&page=1&rp=20"),
    ("sqlselect orders page 5",
     "/rest/sqlselect?fldNames=&tblNames=orders&where=&orderBy=&page=5&rp=20"),
]
RESULT = re.compile(r"RESULT (.*)")

NGINX_CONF = """
worker_processes {workers};
daemon off;
pid {prefix}/nginx.pid;
error_log {prefix}/error.log warn;
events {{ worker_connections 1024; }}
http {{
  access_log off;
  keepalive_requests 100000000;
  keepalive_timeout 120s;
  types {{ }}
  default_type "text/json; charset=utf-8";
  server {{
    listen 127.0.0.1:{port};
    root {prefix}/root;
  }}
}}
"""


def run_wrk(port, target, cookies, connections, duration):
    env = dict(os.environ, BENCH_COOKIES=",".join(cookies))
    # One thread per connection: wrk has no per-connection hook, so a thread's cookie is
    # its connection's cookie.
    cmd = ["wrk", "-t", str(connections), "-c", str(connections), "-d", f"{duration}s",
           "--timeout", "10s", "-s", os.path.join(HERE, "load.lua"),
           f"http://127.0.0.1:{port}{target}"]
    out = subprocess.run(cmd, env=env, capture_output=True, text=True, check=True).stdout
    m = RESULT.search(out)
    if not m:
        raise RuntimeError("wrk gave no summary:\n" + out)
    fields = dict(kv.split("=") for kv in m.group(1).split())
    return {k: float(v) for k, v in fields.items()}


def start_nginx_with(prefix, port, bodies):
    """nginx serving the given reply bodies as static files under prefix/root."""
    for target, body in bodies.items():
        path = os.path.join(prefix, "root", target.split("?")[0].lstrip("/"))
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(body)
    for d, _, _ in os.walk(os.path.join(prefix, "root")):
        os.chmod(d, 0o755)
    return start_nginx(prefix, port, NGINX_CONF)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--duration", type=int, default=10, help="seconds per wrk run")
    ap.add_argument("--connections", type=int, default=64, help="keep-alive connections")
    ap.add_argument("appweb_args", nargs="*", help="extra arguments for appweb")
    args = ap.parse_args()
    require_tools("wrk", "nginx")

    server = harness.AppwebServer(*args.appweb_args).start()
    nginx = None
    try:
        clients = []
        for _ in range(args.connections):
            c = server.client()
            c.start_session()
            clients.append(c)
        cookies = [c.cookie for c in clients]

        bodies = {}
        for _, target in TARGETS:
            reply = clients[0].get(target)
            if reply.status != 200:
                sys.exit(f"{target} answered {reply.status}: {reply.text[:300]}")
            bodies[target] = reply.body

        with tempfile.TemporaryDirectory(prefix="appweb-bench-") as prefix:
            nginx_port = free_port()
            nginx = start_nginx_with(prefix, nginx_port, bodies)
            for _, target in TARGETS:
                check = harness.Client(nginx_port).get(target)
                assert check.body == bodies[target], "nginx serves other bytes"

            print(f"wrk: {args.connections} keep-alive connections, one session each, "
                  f"{args.duration} s per run, {os.cpu_count()} cores")
            print(f"{'request':26} {'server':7} {'req/s':>10} {'p99 ms':>8} "
                  f"{'bytes':>6}   ratio req/s")
            for name, target in TARGETS:
                ours = run_wrk(server.port, target, cookies, args.connections, args.duration)
                ref = run_wrk(nginx_port, target, [], args.connections, args.duration)
                for label, r in (("appweb", ours), ("nginx", ref)):
                    bad = int(r["errors"] + r["status_errors"])
                    note = f"  ({bad} failed)" if bad else ""
                    print(f"{name:26} {label:7} {r['rps']:10.0f} {r['p99_us'] / 1000:8.2f} "
                          f"{len(bodies[target]):6}" + note)
                print(f"{'':26} {'':7} {'':10} {'':8} {'':6}   {ours['rps'] / ref['rps']:.2f}")
    finally:
        if nginx is not None:
            nginx.terminate()
            nginx.wait(10)
        server.stop()


if __name__ == "__main__":
    main()
