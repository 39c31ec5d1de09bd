#!/usr/bin/env bash
# One command: builds appweb if needed, then times pages of a 1,000,000-row table,
# first and repeated, beside the sqlite3 shell asking the same page (bench/bigres.py).
# Arguments go to bigres.py.
set -euo pipefail
cd "$(dirname "$0")/.."
command -v sqlite3 >/dev/null || { echo "bigres: needs the sqlite3 shell (apt-get install sqlite3)"; exit 1; }
[ -x build/appweb ] || scripts/build.sh
export APPWEB_BIN="${APPWEB_BIN:-$PWD/build/appweb}"
exec python3 bench/bigres.py "$@"
