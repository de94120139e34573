#!/usr/bin/env bash
# CI only (called by .ci/run after the test command): the suites picked by
# their CTest labels (tests/CMakeLists.txt), so a new suite is covered as
# soon as it is labelled.
#   AddressSanitizer + UBSan: every unit, threads, network, gstreamer and
#     pulse suite, and the fuzz harness's seeds and kept regression inputs,
#     once each; not the example programs, windows, valgrind runs or
#     packaging, which test the same code through other processes.
#   ThreadSanitizer: every threads suite that does not run the GStreamer
#     platform (glib's futex-based locks are invisible to it, so its
#     streaming threads would be reported as racing with everything).
# Each build holds only the targets its labels name (lrk_suites_<label>).
# With an argument (asan or tsan) only that run is made.
# Suppressions (scripts/sanitizers/) cover FFmpeg, GStreamer and glibc
# internals only.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
jobs=$(nproc)
supp=$root/scripts/sanitizers
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# Full stacks for every allocation: a leak through FFmpeg's code (built
# without frame pointers) then names our frame that made it.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:fast_unwind_on_malloc=0
export LSAN_OPTIONS=suppressions=$supp/lsan.supp
export TSAN_OPTIONS=suppressions=$supp/tsan.supp:halt_on_error=1:second_deadlock_stack=1

configure() {  # DIR SANITIZER [extra cmake args]
  local dir=$1 sanitizer=$2
  shift 2
  CC=clang CXX=clang++ cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLRK_BUILD_TOOL=OFF \
    -DLRK_BUILD_TESTS=ON -DLRK_SANITIZE="$sanitizer" "$@" >/dev/null
}

# run DIR "LABEL..." EXCLUDED_LABELS [ctest args]: builds and runs the suites
# carrying any of the labels and none of the excluded ones.
run() {
  local dir=$1 labels=$2 excluded=$3
  shift 3
  local targets=() label
  for label in $labels; do targets+=("lrk_suites_$label"); done
  cmake --build "$dir" -j"$jobs" --target "${targets[@]}"
  ctest --test-dir "$dir" --output-on-failure -j "$((jobs * 2))" \
    -L "^(${labels// /|})\$" -LE "^(${excluded// /|})\$" "$@"
}

only=${1:-}
start=$(date +%s)
if [ -z "$only" ] || [ "$only" = asan ]; then
  echo "== AddressSanitizer + UBSan"
  configure build-asan address -DLRK_FUZZ=replay
  run build-asan "unit threads network gstreamer pulse fuzz" "programs gui valgrind install"
fi
if [ -z "$only" ] || [ "$only" = tsan ]; then
  echo "== ThreadSanitizer"
  configure build-tsan thread
  # A gibibyte of pictures is a memory bound, not a threading question; under
  # ThreadSanitizer's shadow memory it only costs time.
  run build-tsan "threads" "gstreamer programs gui" -E gibibyte
fi
echo "sanitizer runs took $(( $(date +%s) - start )) s"
