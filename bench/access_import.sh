#!/usr/bin/env bash
# One command: builds appweb and its importer if needed, then times the import of an
# Access file beside mdb-export of all its tables, and a second start on the unchanged
# file (see access_import.py). Argument: the .mdb file (default: Northwind.mdb).
set -euo pipefail
cd "$(dirname "$0")/.."
builddir="${APPWEB_BUILD_DIR:-build}"
command -v mdb-export >/dev/null || { echo "access_import: needs mdb-export (apt-get install mdbtools)"; exit 1; }
[ -f "$builddir/CMakeCache.txt" ] || cmake -S . -B "$builddir" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$builddir" --target appweb appweb-import appweb_database -j2 >/dev/null
APPWEB_BUILD_DIR="$builddir" python3 bench/access_import.py "$@"
