#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test; then the
# same tree again with AddressSanitizer and UndefinedBehaviorSanitizer,
# every test once more; then the fuzz targets, each for a bounded time.
#
# Build trees (relative to the checkout or absolute): RTC_BUILD_DIR (build),
# RTC_ASAN_DIR (build-asan), RTC_FUZZ_DIR (build-fuzz). RTC_FUZZ_SECONDS
# sets the time per fuzz target (fuzz/run_fuzzers.sh).
set -euo pipefail
cd "$(dirname "$0")"
source scripts/setup.sh
install_missing
build=${RTC_BUILD_DIR:-build}
asan=${RTC_ASAN_DIR:-build-asan}
fuzz=${RTC_FUZZ_DIR:-build-fuzz}

build_tree "$build"
(cd "$build" && ctest --output-on-failure -j "$(nproc)" --timeout 600)

# Sanitizer build. Reports also go to files, so that one from a child
# process whose output a test does not show is not missed; leaks inside
# the GUI libraries under the position display are suppressed.
build_tree "$asan" -DRTC_SANITIZE=ON
reports=$(cd "$asan" && pwd)/sanitizer-reports
suppressions=$PWD/fuzz/lsan-suppressions.txt
rm -rf "$reports"
mkdir -p "$reports"
status=0
(
  cd "$asan"
  export ASAN_OPTIONS="detect_leaks=1:log_path=$reports/asan"
  export UBSAN_OPTIONS="print_stacktrace=1:log_path=$reports/ubsan"
  export LSAN_OPTIONS="suppressions=$suppressions:print_suppressions=0"
  ctest --output-on-failure -j "$(nproc)" --timeout 600
) || status=$?
found=$(grep -l -E 'ERROR: |runtime error:' "$reports"/* 2>/dev/null || true)
if [ -n "$found" ]; then
  echo "Sanitizer reports:"
  for f in $found; do
    echo "==== $f"
    cat "$f"
  done
  status=1
fi
[ "$status" -eq 0 ] || exit "$status"

fuzz/run_fuzzers.sh "$fuzz"
