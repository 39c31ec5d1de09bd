#!/usr/bin/env python3
"""Static files through the host, beside nginx serving the same folder.

Starts the built appweb on a free port and Debian's nginx-light on another, both serving
the build's wwwroot, and drives each with wrk over keep-alive connections: the small
favicon, jQuery as it is (about 280 KB), and jQuery gzip-encoded (nginx compresses it
on every request at level 6; appweb compresses once per file version and keeps the
copy). The table gives requests per second of both and their ratio.

    bench/host_static.sh [--duration 5] [--connections 32] [-- extra appweb arguments]
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "http"))
import harness  # noqa: E402
from nginxref import free_port, require_tools, start_nginx  # noqa: E402

TARGETS = [
    ("favicon.ico", "/favicon.ico", None),
    ("jquery.js", "/js/jquery.js", None),
    ("jquery.js gzip", "/js/jquery.js", "gzip"),
]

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
  types {{ image/x-icon ico; application/x-javascript js; }}
  gzip on;
  gzip_comp_level 6;
  gzip_min_length 1024;
  gzip_types application/x-javascript;
  server {{
    listen 127.0.0.1:{port};
    root {root};
  }}
}}
"""


def run_wrk(port, target, encoding, connections, duration):
    cmd = ["wrk", "-t", "2", "-c", str(connections), "-d", f"{duration}s", "--timeout", "10s",
           f"http://127.0.0.1:{port}{target}"]
    if encoding:
        cmd[1:1] = ["-H", f"Accept-Encoding: {encoding}"]
    out = subprocess.run(cmd, capture_output=True, text=True, check=True).stdout
    rps = float(re.search(r"Requests/sec:\s+([\d.]+)", out).group(1))
    bad = re.search(r"Non-2xx or 3xx responses: (\d+)", out)
    return rps, int(bad.group(1)) if bad else 0


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--duration", type=int, default=5, help="seconds per wrk run")
    ap.add_argument("--connections", type=int, default=32, help="keep-alive connections")
    ap.add_argument("appweb_args", nargs="*", help="extra arguments for appweb")
    args = ap.parse_args()
    require_tools("wrk", "nginx")

    server = harness.AppwebServer(*args.appweb_args).start()
    nginx = None
    try:
        with tempfile.TemporaryDirectory(prefix="appweb-bench-") as prefix:
            # A copy nginx's workers (another user) can read.
            root = os.path.join(prefix, "root")
            shutil.copytree(os.path.join(harness.BUILD_DIR, "wwwroot"), root)
            for d, _, files in os.walk(prefix):
                os.chmod(d, 0o755)
                for name in files:
                    os.chmod(os.path.join(d, name), 0o644)
            nginx_port = free_port()
            nginx = start_nginx(prefix, nginx_port, NGINX_CONF, root=root)
            for _, target, encoding in TARGETS:
                headers = {"Accept-Encoding": encoding or "identity"}
                ours = server.client().get(target, headers=headers)
                theirs = harness.Client(nginx_port).get(target, headers=headers)
                assert ours.status == theirs.status == 200, target
                assert ours.header("Content-Encoding") == theirs.header("Content-Encoding"), target

            print(f"wrk: {args.connections} keep-alive connections, 2 threads, "
                  f"{args.duration} s per run, {os.cpu_count()} cores")
            print(f"{'request':16} {'appweb req/s':>13} {'nginx req/s':>12}   ratio")
            for name, target, encoding in TARGETS:
                ours, bad_ours = run_wrk(server.port, target, encoding, args.connections, args.duration)
                ref, bad_ref = run_wrk(nginx_port, target, encoding, args.connections, args.duration)
                note = f"  ({bad_ours} failed)" if bad_ours else ""
                print(f"{name:16} {ours:13.0f} {ref:12.0f}   {ours / ref:5.2f}{note}")
    finally:
        if nginx is not None:
            nginx.terminate()
            nginx.wait(10)
        server.stop()


if __name__ == "__main__":
    main()
