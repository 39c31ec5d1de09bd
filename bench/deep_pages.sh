#!/usr/bin/env bash
# One command: builds appweb if needed, then asks different deep pages of a counted
# 1,000,000-row table and of a join under 16 connections, beside phpLiteAdmin under
# nginx and php-fpm (bench/deep_pages.py). Run as root (the peer runs as www-data).
# Arguments go to deep_pages.py.
set -euo pipefail
cd "$(dirname "$0")/.."
command -v sqlite3 >/dev/null || { echo "deep_pages: needs the sqlite3 shell (apt-get install sqlite3)"; exit 1; }
[ -x build/appweb ] || scripts/build.sh
export APPWEB_BIN="${APPWEB_BIN:-$PWD/build/appweb}"
exec python3 bench/deep_pages.py "$@"
