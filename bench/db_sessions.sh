#!/usr/bin/env bash
# Builds and runs the idle-session memory benchmark of the database layer: N session
# agents (10,000 by default) that each fill the country list, and the memory each costs
# with the memory map of the file on and off. Arguments: [SESSIONS].
set -euo pipefail
cd "$(dirname "$0")/.."
builddir="${APPWEB_BUILD_DIR:-build}"
[ -f "$builddir/CMakeCache.txt" ] || cmake -S . -B "$builddir" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$builddir" --target db_sessions appweb_database -j2 >/dev/null
"$builddir/bench/db_sessions" "${1:-10000}" "$builddir/Northwind.db"
