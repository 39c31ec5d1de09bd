#!/usr/bin/env bash
# Builds and runs the page serializer benchmark: bench/json_page.sh [iterations]
set -euo pipefail
cd "$(dirname "$0")/.."
builddir="${APPWEB_BUILD_DIR:-build}"
cmake -S . -B "$builddir" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$builddir" -j2 --target json_page appweb_database >/dev/null
"$builddir/bench/json_page" "$builddir/Northwind.db" "${1:-400}"
