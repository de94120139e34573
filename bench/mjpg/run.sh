#!/usr/bin/env bash
# MJPG decoding CPU benchmark: the built-in cameras captured through the
# GStreamer platform (camera_cpu), each for SECONDS at WIDTHxHEIGHT and FPS,
# runs alternated: the test-pattern camera's YUY2 (the peer), the MJPG
# camera's JPEG as it is, and the MJPG camera's JPEG decoded to YUY2 (what a
# room from an MJPG webcam does). The MJPG camera makes its JPEG itself, so
# decoding costs the difference between the last two. Prints each one's
# median CPU time (user+sys), the decoding's share of one core, and the
# ratio of the decoded camera to the test-pattern camera.
#
#   bench/mjpg/run.sh [BUILD_DIR] [RUNS] [SECONDS] [WIDTHxHEIGHT] [FPS]
#   defaults: build, 3, 20, 1280x720, 30
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build}
runs=${2:-3}
seconds=${3:-20}
size=${4:-1280x720}
fps=${5:-30}
width=${size%x*} height=${size#*x}

[ -x /usr/bin/time ] || { echo "bench: /usr/bin/time is missing (run scripts/install_deps.sh)" >&2; exit 1; }
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$build" -j"$(nproc)" --target camera_cpu >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
echo "${width}x${height} at $fps fps, $seconds s per run, $runs runs each"

run() {  # pattern|jpeg|decoded
  /usr/bin/time -f "%U %S %e" -o "$work/$1.cpu" \
    "$build/bin/camera_cpu" "$1" "$width" "$height" "$fps" "$seconds" >"$work/$1.out" 2>&1 ||
    { echo "bench: camera_cpu $1 failed" >&2; cat "$work/$1.out" >&2; exit 1; }
  cat "$work/$1.cpu" >>"$work/$1.all"
  cat "$work/$1.out" >>"$work/$1.frames"
}

for _ in $(seq 1 "$runs"); do
  run pattern
  run jpeg
  run decoded
done

median() { awk '{ print $1 + $2 }' "$1" | sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
for what in pattern jpeg decoded; do
  echo "$what, every run: $(awk '{ printf "%s%.2f s", (NR > 1 ? ", " : ""), $1 + $2 }' "$work/$what.all"); $(tail -1 "$work/$what.frames")"
done
awk -v seconds="$seconds" -v pattern="$(median "$work/pattern.all")" -v jpeg="$(median "$work/jpeg.all")" \
    -v decoded="$(median "$work/decoded.all")" 'BEGIN {
  printf "median CPU: test-pattern YUY2 %.2f s, MJPG camera as JPEG %.2f s, decoded to YUY2 %.2f s\n", pattern, jpeg, decoded
  printf "decoding: %.2f s CPU per %d s = %.1f%% of one core\n", decoded - jpeg, seconds, 100 * (decoded - jpeg) / seconds
  printf "ratio MJPG camera decoded / test-pattern camera: %.2f\n", decoded / pattern
}'
