#!/usr/bin/env bash
# The page benchmark on a PostgreSQL server: a throwaway cluster (scripts/pg-cluster.sh)
# with Northwind and a 1,000,000-row table, appweb serving it, and psql asking the same
# pages in the same run (see bench/pg_page.py). Extra arguments go to pg_page.py.
set -euo pipefail
cd "$(dirname "$0")/.."
builddir="${APPWEB_BUILD_DIR:-build}"
[ -f "$builddir/CMakeCache.txt" ] || cmake -S . -B "$builddir" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$builddir" --target appweb nwpgviews appweb_database -j2 >/dev/null
state="$(mktemp /tmp/appweb-pg-bench.XXXXXX)"
trap 'scripts/pg-cluster.sh stop "$state"' EXIT
APPWEB_BUILD_DIR="$builddir" scripts/pg-cluster.sh start "$state" >/dev/null
APPWEB_BIN="$builddir/appweb" APPWEB_PG_STATE="$state" python3 bench/pg_page.py "$@"
