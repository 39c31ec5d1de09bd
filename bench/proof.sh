#!/usr/bin/env bash
# One command for the load and memory proofs: builds appweb if needed, then runs the
# soak, the memory per session, the slow-clients and the abuse benchmarks one after
# another, each printing its figures and a RESULT line. The fault proofs are HTTP tests:
#   cd build && ctest -R test_faults --output-on-failure
#
#   bench/proof.sh           the figures of docs/proof.md (about 8 minutes)
#   bench/proof.sh --quick   shorter and smaller, to see that everything runs (< 1 minute)
set -euo pipefail
cd "$(dirname "$0")/.."
[ -x build/appweb ] || scripts/build.sh
export APPWEB_BIN="${APPWEB_BIN:-$PWD/build/appweb}"
status=0
if [ "${1:-}" = "--quick" ]; then
  python3 bench/proof_soak.py --duration 10 --sessions 50 --reference-seconds 1 || status=1
  python3 bench/proof_memory.py --sessions 1000 || status=1
  python3 bench/proof_slow_clients.py --idle 200 --slow 20 --requests 20 || status=1
  python3 bench/proof_abuse.py --only abandon,runaways || status=1
else
  python3 bench/proof_soak.py || status=1
  python3 bench/proof_memory.py || status=1
  python3 bench/proof_slow_clients.py || status=1
  python3 bench/proof_abuse.py || status=1
fi
exit $status
