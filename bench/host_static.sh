#!/usr/bin/env bash
# One command: builds appweb if needed, then serves static files under wrk beside nginx
# (see bench/host_static.py). Arguments go to host_static.py.
set -euo pipefail
cd "$(dirname "$0")/.."
[ -x build/appweb ] || scripts/build.sh
export APPWEB_BIN="${APPWEB_BIN:-$PWD/build/appweb}"
exec python3 bench/host_static.py "$@"
