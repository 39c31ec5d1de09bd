#!/usr/bin/env bash
# Installs what is missing, builds, and starts the server on port 8888 on the embedded
# Northwind database. Arguments go to appweb (see build/appweb --help).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh
exec build/appweb "$@"
