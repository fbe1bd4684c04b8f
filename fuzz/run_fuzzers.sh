#!/usr/bin/env bash
# Builds the libFuzzer targets with clang into a tree of their own (the
# whole tree instrumented for coverage, AddressSanitizer and
# UndefinedBehaviorSanitizer on), then runs every target for a bounded time,
# several at once. Fails when a target finds anything; the input that did
# it is left in <build>/fuzz-work/artifacts/.
#
#   fuzz/run_fuzzers.sh [BUILD_DIR]          (default: build-fuzz)
#   RTC_FUZZ_SECONDS   seconds per target    (default: 25)
#   RTC_FUZZ_JOBS      targets run at once   (default: the processor count)
#   RTC_FUZZ_TARGETS   names to run          (default: all)
#
# Without clang and its libFuzzer runtime the run is skipped (status 0), so
# the g++ build never depends on clang.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build-fuzz}
seconds=${RTC_FUZZ_SECONDS:-25}
jobs=${RTC_FUZZ_JOBS:-$(nproc)}

if ! command -v clang >/dev/null || ! command -v clang++ >/dev/null; then
  echo "fuzz: clang is not installed; the fuzz targets were not run"
  exit 0
fi
probe=$(mktemp -d)
trap 'rm -rf "$probe"' EXIT
echo 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }' >"$probe/t.cpp"
if ! clang++ -fsanitize=fuzzer,address,undefined "$probe/t.cpp" -o "$probe/t" 2>"$probe/err"; then
  echo "fuzz: clang has no libFuzzer runtime (libclang-rt-dev); the fuzz targets were not run"
  cat "$probe/err"
  exit 0
fi

cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_C_FLAGS=-fsanitize=fuzzer-no-link -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link \
  -DRTC_SANITIZE=ON -DRTC_LIBFUZZER=ON >/dev/null
cmake --build "$dir" -j "$(nproc)" --target fuzz_all

work=$dir/fuzz-work
mkdir -p "$work/artifacts" "$work/logs"
names=()
for entry in "$dir"/fuzz-targets/*; do
  name=$(basename "$entry")
  if [ -n "${RTC_FUZZ_TARGETS:-}" ] && [[ " $RTC_FUZZ_TARGETS " != *" $name "* ]]; then continue; fi
  [ -x "$dir/bin/fuzz_$name" ] && names+=("$name")
done
if [ ${#names[@]} -eq 0 ]; then
  echo "fuzz: no fuzz targets were built" >&2
  exit 1
fi

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:allocator_may_return_null=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

run_one() {
  local name=$1 source
  source=$(head -n 1 "$dir/fuzz-targets/$name")
  mkdir -p "$work/corpus/$name"
  local dirs=("$work/corpus/$name" "$source/corpus")
  [ -d "$source/regressions" ] && dirs+=("$source/regressions")
  # New inputs go to the first folder: the committed corpus stays small.
  "$dir/bin/fuzz_$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=4096 \
    -print_final_stats=1 -close_fd_mask=1 -artifact_prefix="$work/artifacts/$name-" \
    "${dirs[@]}" >"$work/logs/$name.log" 2>&1
}

echo "fuzz: ${#names[@]} targets, ${seconds} s each, ${jobs} at a time"
declare -A pids
running=0
for name in "${names[@]}"; do
  if [ "$running" -ge "$jobs" ]; then
    wait -n || true
    running=$((running - 1))
  fi
  run_one "$name" &
  pids[$name]=$!
  running=$((running + 1))
done

failed=()
total=0
printf '%-18s %12s %8s %8s  %s\n' target inputs cov corpus result
for name in "${names[@]}"; do
  status=0
  wait "${pids[$name]}" || status=$?
  log=$work/logs/$name.log
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  cov=$(grep -o 'cov: [0-9]*' "$log" | tail -n 1 | cut -d' ' -f2)
  corp=$(grep -o 'corp: [0-9]*' "$log" | tail -n 1 | cut -d' ' -f2)
  result=ok
  if [ "$status" -ne 0 ]; then
    result="FOUND SOMETHING (status $status, log $log)"
    failed+=("$name")
  fi
  total=$((total + ${runs:-0}))
  printf '%-18s %12s %8s %8s  %s\n' "$name" "${runs:-?}" "${cov:-?}" "${corp:-?}" "$result"
done
echo "fuzz: $total inputs tried in all"
if [ ${#failed[@]} -ne 0 ]; then
  for name in "${failed[@]}"; do
    echo "---- $name"
    grep -E 'ERROR|SUMMARY|fuzz check failed|runtime error|Test unit written|artifact' "$work/logs/$name.log" | head -n 20 || true
  done
  echo "fuzz: copy the input into fuzz/<target>/regressions/ once the fault is mended" >&2
  exit 1
fi
