#!/usr/bin/env bash
# One command: builds appweb if needed, then runs the load benchmark of the data
# services beside nginx (see bench/load.py). Arguments go to load.py.
set -euo pipefail
cd "$(dirname "$0")/.."
[ -x build/appweb ] || scripts/build.sh
export APPWEB_BIN="${APPWEB_BIN:-$PWD/build/appweb}"
exec python3 bench/load.py "$@"
