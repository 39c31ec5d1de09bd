#!/usr/bin/env bash
# Installs, from Debian's packages (and npm for the browser tests), whatever the build,
# the server and the tests need and this machine does not have yet. Safe to run again.
#   scripts/install-deps.sh          what building and running the server needs
#   scripts/install-deps.sh --test   and what the test suite needs as well
#   scripts/install-deps.sh --bench  and what the benchmarks need as well
set -euo pipefail
cd "$(dirname "$0")/.."

want=(build-essential cmake pkg-config libboost-dev libboost-system-dev libsqlite3-dev zlib1g-dev sqlite3
      libjs-jquery mdbtools-dev libmdb3 libpq-dev)
mode="${1:-}"
if [ "$mode" = "--test" ] || [ "$mode" = "--bench" ]; then
  # postgresql: the throwaway cluster of the server tests (scripts/pg-cluster.sh);
  # postgresql-contrib has its citext type.
  want+=(libgtest-dev python3 chromium nodejs npm clang libclang-rt-14-dev postgresql
         postgresql-contrib)
fi
if [ "$mode" = "--bench" ]; then
  # php-fpm in the same call as phpliteadmin, so that the peer of bench/deep_pages.sh
  # takes it rather than Apache's PHP module.
  want+=(wrk nginx-light heaptrack mdbtools curl php-fpm php-sqlite3 phpliteadmin)
fi

missing=()
for p in "${want[@]}"; do
  # nodejs may come from another repository that also ships npm; then npm is not missing.
  if [ "$p" = npm ] && command -v npm >/dev/null 2>&1; then continue; fi
  if [ "$p" = nodejs ] && command -v node >/dev/null 2>&1; then continue; fi
  if [ "$p" = python3 ] && command -v python3 >/dev/null 2>&1; then continue; fi
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

if [ "$mode" = "--test" ] || [ "$mode" = "--bench" ]; then
  # Again when the lock file names a package (playwright-core, axe-core) that is missing
  # or installed in another version.
  stale() {
    node -e '
      const packages = require("./package-lock.json").packages;
      for (const [path, locked] of Object.entries(packages)) {
        if (!path) continue;
        let version = null;
        try { version = require("./" + path + "/package.json").version; } catch (e) {}
        if (version !== locked.version) process.exit(0);
      }
      process.exit(1);'
  }
  if [ -f tests/browser/package-lock.json ] && (cd tests/browser && stale); then
    (cd tests/browser && npm ci --no-audit --no-fund --loglevel=error)
  fi
fi
