#!/usr/bin/env bash
# Runs every benchmark of an existing build and prints one table.
#
#   bench/run_all.sh            (the build in build/, as ./run.sh makes it)
#   BUILD_DIR=/path bench/run_all.sh
#   bench/run_all.sh --update-results   (also writes the run into bench/RESULTS.md)
#
# Builds nothing. Each program's full report goes to a log folder, named at
# the end; the table is made of the ROW lines the programs print. The
# machine's state (CPUs, kernel, load before and after, build types) heads
# the table. With --update-results the machine state and the table replace
# what stands between the two "run_all" markers of RESULTS.md.
set -uo pipefail
update_results=0
case "${1:-}" in
  --update-results) update_results=1 ;;
  "") ;;
  *) echo "usage: run_all.sh [--update-results]" >&2; exit 2 ;;
esac
here="$(cd "$(dirname "$0")" && pwd)"
build="${BUILD_DIR:-$here/../build}"
bin="$build/bin"
if [ ! -d "$bin" ]; then
  echo "run_all.sh: no build in $build (build first, e.g. ./run.sh or cmake --build build)" >&2
  exit 2
fi
logs="$(mktemp -d /tmp/bench-logs-XXXXXX)"
rows="$logs/rows"
: > "$rows"
status=0

run() {  # name, then the program and its arguments
  local name="$1"; shift
  if [ ! -x "$1" ]; then
    printf 'ROW\t%s\t(not built)\t-\t-\t-\t%s missing\n' "$name" "$(basename "$1")" >> "$rows"
    status=1
    return
  fi
  echo "running $name: $(basename "$1") ${*:2}" >&2
  if ! "$@" > "$logs/$name.out" 2> "$logs/$name.err"; then
    echo "  $name ended with an error (see $logs/$name.err)" >&2
    status=1
  fi
  grep '^ROW' "$logs/$name.out" >> "$rows"
}

busy_cores() {  # CPUs busy over one second, from /proc/stat
  local a b
  a=($(head -1 /proc/stat)); sleep 1; b=($(head -1 /proc/stat))
  local total=0 idle=$(( (b[4] + b[5]) - (a[4] + a[5]) )) i
  for i in 1 2 3 4 5 6 7 8; do total=$(( total + b[i] - a[i] )); done
  awk -v t="$total" -v i="$idle" -v n="$(nproc)" 'BEGIN { printf "%.1f", (t > 0 ? n * (t - i) / t : 0) }'
}
machine_state() {  # when: the load and what else uses the CPUs
  echo "$1: load average $(cut -d' ' -f1-3 /proc/loadavg), $(busy_cores) of $(nproc) CPUs busy over one second;" \
    "busiest processes now (%CPU command): $(top -b -n 1 -w 200 | awk 'NR > 7 && $9 > 5 { printf "%s %s, ", $9, $12 }' | head -c 300)"
}
state_before="$(machine_state "before")"
started="$(date -u '+%Y-%m-%d %H:%M UTC')"
start_seconds=$SECONDS

# The load while the programs run (their own threads count in it), every
# 10 s; the sampler is this script's child, ended by its pid.
loads="$logs/loads"
( while :; do cut -d' ' -f1 /proc/loadavg >> "$loads"; sleep 10; done ) &
sampler=$!

# Each program repeats its measures in rounds and interleaves each figure
# with its peer; the rows give the median of the rounds and their spread.
run ports "$bin/bench_ports" 5
run exec_context "$bin/bench_exec_context" 5 3
run planner "$bin/bench_planner"
run obstacles "$bin/bench_obstacles"
run chain "$bin/bench_chain" 0 2000 shared
run chain_two_contexts "$bin/bench_chain" 0 300
run chain_direct "$bin/bench_chain" 0 300 direct
run chain_1khz "$bin/bench_chain" 1000 300
run chain_distributed "$bin/bench_chain_distributed" 2000

kill "$sampler" 2>/dev/null
wait "$sampler" 2>/dev/null
state_during="during: 1-minute load average $(awk 'NR == 1 || $1 < lo { lo = $1 } NR == 1 || $1 > hi { hi = $1 }
  { sum += $1 } END { if (NR) printf "%.2f to %.2f (mean %.2f) over %d samples 10 s apart", lo, hi, sum / NR, NR }' "$loads"),
  the benchmarks' own threads included"
state_after="$(machine_state "after")"
minutes="$(awk -v s=$((SECONDS - start_seconds)) 'BEGIN { printf "%.1f", s / 60 }')"

cache_value() {  # a variable of the build's CMake cache
  sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt" 2>/dev/null | head -1
}
build_type="$(cache_value CMAKE_BUILD_TYPE)"
build_flags="$(cache_value "CMAKE_CXX_FLAGS_$(echo "${build_type:-none}" | tr '[:lower:]' '[:upper:]')")"
# Google Benchmark says in its own report whether the library was built
# for debugging; only the planner and obstacle rows time through it.
if grep -qs 'Library was built as DEBUG' "$logs"/*.err; then
  gbench="a debug build (it says \"Library was built as DEBUG\")"
else
  gbench="not a debug build (no warning in its reports)"
fi
gbench_version="$(dpkg-query -W -f='${Version}' libbenchmark-dev 2>/dev/null || echo unknown)"

report() {
  echo "## Machine and conditions"
  echo
  echo "- $(nproc) CPUs (\`nproc\`), \"$(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//')\"," \
    "kernel $(uname -r), virtualisation: $(systemd-detect-virt 2>/dev/null || echo unknown)"
  echo "- build: ${build_type:-unknown} (\`${build_flags:-?}\`), $build"
  echo "- Google Benchmark $gbench_version: $gbench"
  echo "- started $started, took $minutes minutes"
  echo "- $state_before"
  echo "- $(echo $state_during)"
  echo "- $state_after"
  echo
  echo "## Table"
  echo
  printf '| %s | %s | %s | %s | %s | %s |\n' "Area" "Measure" "Value" "Peer" "Ratio" "Note"
  printf '|---|---|---|---|---|---|\n'
  awk -F'\t' '{ printf "| %s | %s | %s | %s | %s | %s |\n", $2, $3, $4, $5, $6, $7 }' "$rows"
}
echo
report | tee "$logs/report.md"
echo

if [ $update_results -eq 1 ]; then
  results="$here/RESULTS.md"
  if grep -q '^<!-- run_all:begin -->$' "$results" && grep -q '^<!-- run_all:end -->$' "$results"; then
    awk -v report="$logs/report.md" '
      /^<!-- run_all:begin -->$/ { print; while ((getline line < report) > 0) print line; skip = 1; next }
      /^<!-- run_all:end -->$/ { skip = 0 }
      !skip { print }' "$results" > "$logs/RESULTS.md" && cp "$logs/RESULTS.md" "$results"
    echo "Written into $results" >&2
  else
    echo "run_all.sh: $results lacks the run_all markers; nothing written" >&2
    status=1
  fi
fi
echo "Took $minutes minutes. Full reports: $logs" >&2
exit $status
