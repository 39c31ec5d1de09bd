#!/usr/bin/env bash
# The export benchmark: a 1,000,000-row table as CSV through /rest/export beside the
# sqlite3 shell's .mode csv of the same SELECT, with the server's resident memory during
# the export (see bench/export.py). Arguments go to export.py (--rows N, --runs N).
set -euo pipefail
cd "$(dirname "$0")/.."
builddir="${APPWEB_BUILD_DIR:-build}"
[ -f "$builddir/CMakeCache.txt" ] || cmake -S . -B "$builddir" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$builddir" --target appweb -j2 >/dev/null
APPWEB_BIN="$builddir/appweb" APPWEB_BUILD_DIR="$builddir" python3 bench/export.py "$@"
