#!/usr/bin/env bash
# Configures and builds appweb in build/ with both cores. Extra arguments go to CMake's
# configure step (for example -DAPPWEB_SANITIZE=ON).
set -euo pipefail
cd "$(dirname "$0")/.."
builddir="${APPWEB_BUILD_DIR:-build}"
cmake -S . -B "$builddir" -DCMAKE_BUILD_TYPE=Release "$@" >/dev/null
cmake --build "$builddir" -j"$(nproc)"
