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
#   ci_sanitizers.sh [asan|tsan]          builds and runs one run, or both
#   ci_sanitizers.sh build|test asan|tsan  one phase of one run (.ci/run
#                                          builds while the test command runs)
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

alternation() { local words=$1; echo "^(${words// /|})\$"; }

# What each run covers: its build tree, the labels it runs, the labels it
# leaves out, and any further ctest arguments.
asan_dir=build-asan
asan_labels="unit threads network gstreamer pulse fuzz"
asan_excluded="programs gui valgrind install"
asan_ctest=()
tsan_dir=build-tsan
tsan_labels="threads"
tsan_excluded="gstreamer programs gui"
# A gibibyte of pictures is a memory bound, not a threading question; under
# ThreadSanitizer's shadow memory it only costs time.
tsan_ctest=(-E gibibyte)

build() {  # asan|tsan: configures the tree and builds the suites of its labels
  local targets=() label
  local -n dir=${1}_dir labels=${1}_labels
  case $1 in
    asan) configure "$dir" address -DLRK_FUZZ=replay ;;
    tsan) configure "$dir" thread ;;
  esac
  for label in $labels; do targets+=("lrk_suites_$label"); done
  cmake --build "$dir" -j"$jobs" --target "${targets[@]}"
}

test_run() {  # asan|tsan: runs the suites carrying any of its labels and none of the excluded ones
  local -n dir=${1}_dir labels=${1}_labels excluded=${1}_excluded extra=${1}_ctest
  ctest --test-dir "$dir" --output-on-failure -j "$((jobs * 2))" \
    -L "$(alternation "$labels")" -LE "$(alternation "$excluded")" "${extra[@]}"
}

title() { case $1 in asan) echo "== AddressSanitizer + UBSan" ;; tsan) echo "== ThreadSanitizer" ;; esac; }

case ${1:-} in
  build | test)
    [[ ${2:-} =~ ^(asan|tsan)$ ]] || { echo "usage: $0 build|test asan|tsan" >&2; exit 2; }
    if [ "$1" = build ]; then build "$2"; else title "$2"; test_run "$2"; fi
    ;;
  "" | asan | tsan)
    start=$(date +%s)
    for run in asan tsan; do
      [ -z "${1:-}" ] || [ "$1" = "$run" ] || continue
      title "$run"
      build "$run"
      test_run "$run"
    done
    echo "sanitizer runs took $(( $(date +%s) - start )) s"
    ;;
  *) echo "usage: $0 [asan|tsan] | build|test asan|tsan" >&2; exit 2 ;;
esac
