#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: unit, HTTP and browser.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh --test
scripts/build.sh
cd build
ctest --output-on-failure -j2 --timeout 900
