#!/usr/bin/env bash
# Builds and runs the last-page benchmark of the database layer: the last page of 20
# rows of a 100,000- and a 1,000,000-row table through the session agent, beside the
# sqlite3 shell asking the same page with LIMIT/OFFSET and the count (time and peak
# memory of each, and the ratio).
# Extra arguments are table sizes in rows.
set -euo pipefail
cd "$(dirname "$0")/.."
builddir="${APPWEB_BUILD_DIR:-build}"
command -v sqlite3 >/dev/null || { echo "db_lastpage: needs the sqlite3 shell (apt-get install sqlite3)"; exit 1; }
[ -f "$builddir/CMakeCache.txt" ] || cmake -S . -B "$builddir" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$builddir" --target db_lastpage -j2 >/dev/null
"$builddir/bench/db_lastpage" "$@"
