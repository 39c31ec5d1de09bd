#!/usr/bin/env bash
# Builds appweb with AddressSanitizer and UndefinedBehaviorSanitizer in build-asan (both
# cores) and runs the whole test suite there: unit tests, and the HTTP and browser
# tests against the sanitized binary. Any sanitizer report fails the run: a memory
# error, undefined behaviour or a leak at exit, in a test or in a server it started.
#   scripts/test-sanitize.sh             every test
#   scripts/test-sanitize.sh -L unit     extra arguments go to ctest
set -euo pipefail
cd "$(dirname "$0")/.."

builddir="${APPWEB_ASAN_BUILD_DIR:-build-asan}"
started=$(date +%s)
cmake -S . -B "$builddir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DAPPWEB_SANITIZE=ON >/dev/null
cmake --build "$builddir" -j"$(nproc)"
built=$(date +%s)

# The servers the HTTP and browser tests start inherit these. A test only sees a server
# that died of a report; a leak found as a server exits, or a report in a process no
# test watches, would pass unseen. So every report also goes to a file in $reports,
# and any file there fails the run.
reports="$PWD/$builddir/sanitizer-reports"
rm -rf "$reports"
mkdir -p "$reports"
export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:print_stacktrace=1:detect_stack_use_after_return=1:log_path=$reports/asan"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:log_path=$reports/ubsan"

rc=0
(cd "$builddir" && ctest --output-on-failure -j2 --timeout 900 -LE fuzz "$@") || rc=$?
if compgen -G "$reports/*" >/dev/null; then
  echo "sanitizer reports:"
  for f in "$reports"/*; do
    echo "== $f"
    head -n 60 "$f"
  done
  rc=1
fi
ended=$(date +%s)
echo "sanitizer build: $((built - started)) s; tests: $((ended - built)) s"
exit "$rc"
