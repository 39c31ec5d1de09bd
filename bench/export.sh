#!/usr/bin/env bash
# The export benchmark: a 1,000,000-row table as CSV through /rest/export beside the
# sqlite3 shell's .mode csv of the same SELECT, with the server's resident memory during
# the export (see bench/export.py). With --pg the table is on a throwaway PostgreSQL
# cluster (scripts/pg-cluster.sh) and the reference is psql's COPY. Arguments go to
# export.py (--pg, --rows N, --runs N).
set -euo pipefail
cd "$(dirname "$0")/.."
builddir="${APPWEB_BUILD_DIR:-build}"
[ -f "$builddir/CMakeCache.txt" ] || cmake -S . -B "$builddir" -DCMAKE_BUILD_TYPE=Release >/dev/null
pg=0
for a in "$@"; do [ "$a" = --pg ] && pg=1; done
if [ "$pg" = 1 ]; then
  cmake --build "$builddir" --target appweb nwpgviews appweb_database -j2 >/dev/null
  state="$(mktemp /tmp/appweb-pg-bench.XXXXXX)"
  trap 'scripts/pg-cluster.sh stop "$state"' EXIT
  APPWEB_BUILD_DIR="$builddir" scripts/pg-cluster.sh start "$state" >/dev/null
  export APPWEB_PG_STATE="$state"
else
  cmake --build "$builddir" --target appweb -j2 >/dev/null
fi
APPWEB_BIN="$builddir/appweb" APPWEB_BUILD_DIR="$builddir" python3 bench/export.py "$@"
