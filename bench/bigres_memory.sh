#!/usr/bin/env bash
# One command: builds appweb if needed, then reads the server's memory while 16 sessions
# page through all 50,000 pages of a 1,000,000-row table (bench/bigres_memory.py).
set -euo pipefail
cd "$(dirname "$0")/.."
[ -x build/appweb ] || scripts/build.sh
export APPWEB_BIN="${APPWEB_BIN:-$PWD/build/appweb}"
exec python3 bench/bigres_memory.py "$@"
