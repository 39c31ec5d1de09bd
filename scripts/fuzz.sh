#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in build-fuzz (AddressSanitizer and UBSan on)
# and runs each for a bounded time on its committed seeds and dictionary, then prints
# how many inputs each ran without a crash.
#   scripts/fuzz.sh              20 s per target
#   scripts/fuzz.sh 600          ten minutes per target
#   scripts/fuzz.sh 60 fuzz_jet  only the targets named
# New inputs that reach new code go to build-fuzz/fuzz/corpus/<target> (kept between
# runs); a crashing input is written to build-fuzz/fuzz/crashes/ and the script fails.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${1:-20}"
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(fuzz_params fuzz_strtointdef fuzz_footer fuzz_jet fuzz_request)

builddir="${APPWEB_FUZZ_BUILD_DIR:-build-fuzz}"
CC=clang CXX=clang++ cmake -S . -B "$builddir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DAPPWEB_FUZZ=ON >/dev/null
cmake --build "$builddir" -j"$(nproc)" --target fuzz_all

export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:print_stacktrace=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
crashes="$builddir/fuzz/crashes"
mkdir -p "$crashes"
# The request target leaves its copy of the database in the temporary folder; keep
# that inside the build folder.
export TMPDIR="$PWD/$builddir/fuzz/tmp"
mkdir -p "$TMPDIR"

failed=0
summary=()
for t in "${targets[@]}"; do
  corpus="$builddir/fuzz/corpus/$t"
  mkdir -p "$corpus"
  dict=()
  [ -f "fuzz/dict/$t.dict" ] && dict=("-dict=fuzz/dict/$t.dict")
  log="$builddir/fuzz/$t.log"
  echo "== $t: ${seconds} s"
  rc=0
  "$builddir/fuzz/$t" "${dict[@]}" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$crashes/$t-" "$corpus" "fuzz/corpus/$t" \
    >"$log" 2>&1 || rc=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  if [ "$rc" -eq 0 ]; then
    summary+=("$(printf '%-18s %10s inputs in %s s, no crash' "$t" "${runs:-?}" "$seconds")")
  else
    failed=1
    summary+=("$(printf '%-18s FAILED after %s inputs (exit %s); see %s' "$t" "${runs:-?}" "$rc" "$log")")
    grep -E "ERROR|SUMMARY|check failed|Test unit written" "$log" | head -n 10 || true
  fi
done
echo
printf '%s\n' "${summary[@]}"
exit "$failed"
