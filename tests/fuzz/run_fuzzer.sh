#!/usr/bin/env bash
# Exploratory fuzzing of the player (not part of CI): builds the harness with
# clang, AddressSanitizer, UBSan and coverage instrumentation of our code,
# then fuzzes in slices, each under the shared CPU lock (released between
# slices), growing a working corpus from the seeds. Crashes, hangs and leaks
# land in ARTIFACTS; a finding in our code is fixed and its input kept in
# regressions/. At the end: executions over all slices, the last coverage
# and feature counts, the corpus size and the findings.
#
#   tests/fuzz/run_fuzzer.sh [SLICES] [SECONDS_PER_SLICE]    defaults: 6, 300
#
# LRK_FUZZ_JOBS=N runs N fuzzing processes per slice (default 1); the script
# takes the lock itself, so do not wrap it in another flock on the same file.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
slices=${1:-6}
seconds=${2:-300}
jobs=${LRK_FUZZ_JOBS:-1}
build=${LRK_FUZZ_BUILD:-$root/build-fuzz}
work=${LRK_FUZZ_WORK:-$root/build-fuzz/work}
lock=${LRK_CPU_LOCK:-/work/cpu.lock}
run() { if [ -e "$lock" ]; then flock "$lock" "$@"; else "$@"; fi; }

run env CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DLRK_SANITIZE=address -DLRK_FUZZ=explore -DLRK_BUILD_TOOL=OFF -DLRK_BUILD_TESTS=ON >/dev/null
run cmake --build "$build" -j2 --target player_fuzzer >/dev/null
mkdir -p "$work/corpus" "$work/artifacts"
cp -n "$root"/tests/fuzz/corpus/* "$work/corpus/"
if [ -d "$root/tests/fuzz/regressions" ]; then
  find "$root/tests/fuzz/regressions" -type f ! -name 'README*' -exec cp -n {} "$work/corpus/" \;
fi
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$root/scripts/sanitizers/lsan.supp}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

# The last value of a libFuzzer figure ("cov: 123") in one log; 0 when the
# log has none (a process that stopped before its first report).
last_figure() {  # LOG PATTERN
  { grep -oE "$2 *[0-9]+" "$1" || true; } | tail -n 1 | grep -oE '[0-9]+$' || echo 0
}
# Executions of one fuzzing process: its final statistics, or the last
# progress line ("#12345 ...") when it stopped on a finding without them.
executions() {  # LOG
  local n
  n=$(last_figure "$1" 'stat::number_of_executed_units:')
  if [ "$n" -eq 0 ]; then
    n=$({ grep -oE '^#[0-9]+' "$1" || true; } | tail -n 1 | tr -d '#')
  fi
  echo "${n:-0}"
}

parallel=()
if [ "$jobs" -gt 1 ]; then parallel=(-jobs="$jobs" -workers="$jobs"); fi
total_execs=0
cov=0
ft=0
stopped=0
for i in $(seq 1 "$slices"); do
  logs=$work/slice_$i
  rm -rf "$logs"
  mkdir -p "$logs"
  status=0
  # With several jobs, each process writes its own fuzz-N.log.
  (cd "$logs" && run nice -n 10 "$build/bin/player_fuzzer" "$work/corpus" "${parallel[@]}" \
    -max_total_time="$seconds" -timeout=20 -rss_limit_mb=4096 -max_len=65536 -print_final_stats=1 \
    -artifact_prefix="$work/artifacts/" >main.log 2>&1) || status=$?
  execs=0
  slice_cov=0
  slice_ft=0
  for log in "$logs"/*.log; do
    if [ "$jobs" -gt 1 ] && [ "$(basename "$log")" = main.log ]; then continue; fi
    execs=$((execs + $(executions "$log")))
    c=$(last_figure "$log" 'cov:')
    f=$(last_figure "$log" 'ft:')
    if [ "$c" -gt "$slice_cov" ]; then slice_cov=$c; fi
    if [ "$f" -gt "$slice_ft" ]; then slice_ft=$f; fi
  done
  total_execs=$((total_execs + execs))
  if [ "$slice_cov" -gt "$cov" ]; then cov=$slice_cov; fi
  if [ "$slice_ft" -gt "$ft" ]; then ft=$slice_ft; fi
  echo "slice $i of $slices (${seconds}s): $execs executions, cov: $slice_cov ft: $slice_ft"
  if [ "$status" -ne 0 ] || grep -qE '^==[0-9]+==ERROR|runtime error|ALARM' "$logs"/*.log; then
    stopped=$((stopped + 1))
    echo "  a finding in slice $i (exit status $status): see $logs"
    { grep -hE '^==[0-9]+==ERROR|^SUMMARY|runtime error|ALARM' "$logs"/*.log || true; } | head -n 6 | sed 's/^/  /'
  fi
done

findings=$(find "$work/artifacts" -type f | wc -l)
echo "total: $total_execs executions in $slices slices; cov: $cov ft: $ft;" \
  "corpus: $(find "$work/corpus" -type f | wc -l) inputs;" \
  "findings: $findings file(s) in $work/artifacts, $stopped slice(s) with a finding"
find "$work/artifacts" -type f -exec ls -l {} +
