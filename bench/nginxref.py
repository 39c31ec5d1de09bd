"""nginx as the reference server of the benchmarks: a free port, a configuration made
from a template, and a process started and waited for until it accepts connections.

The template is formatted with workers, prefix and port (and whatever the caller adds);
nginx runs in the foreground with the prefix as its folder, logging errors there.
"""
import os
import shutil
import socket
import subprocess
import time


def require_tools(*tools):
    """Ends the benchmark with a hint when one of the programs it drives is missing."""
    for tool in tools:
        if shutil.which(tool) is None:
            raise SystemExit(f"{tool} is missing: run scripts/install-deps.sh --bench")


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def start_nginx(prefix, port, conf_template, **fields):
    """Starts nginx with conf_template formatted into prefix/nginx.conf; returns the
    process once it accepts connections on port."""
    # nginx's workers may run as another user: they must be able to read the prefix.
    os.chmod(prefix, 0o755)
    conf = os.path.join(prefix, "nginx.conf")
    with open(conf, "w") as f:
        f.write(conf_template.format(workers=os.cpu_count() or 1, prefix=prefix, port=port,
                                     **fields))
    proc = subprocess.Popen(["nginx", "-c", conf, "-p", prefix], stdout=subprocess.DEVNULL,
                            stderr=subprocess.STDOUT)
    deadline = time.time() + 10
    while time.time() < deadline:
        try:
            socket.create_connection(("127.0.0.1", port), timeout=0.2).close()
            return proc
        except OSError:
            time.sleep(0.05)
    proc.kill()
    log = os.path.join(prefix, "error.log")
    raise RuntimeError("nginx did not start: " + (open(log).read() if os.path.exists(log) else ""))
