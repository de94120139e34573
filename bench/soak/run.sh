#!/usr/bin/env bash
# Soak: one process hosts and unhosts a room 200 times (the built-in camera
# and microphone, 320x240 at 30 fps, published to a private nginx), runs
# and stops a preview 200 times, and plays and stops a live stream (the
# ffmpeg CLI publishing test sources to the same server) 200 times, through
# the two public libraries only. It prints the process's open files,
# threads and resident memory at the start, after the first 50 cycles of
# each kind and after all 200. Target: from cycle 50 on, open files and
# threads unchanged and resident memory within 5 MB (judged once the C
# library returned the memory it keeps freed; the raw figure is shown
# beside it). Not part of the test command; takes about ten minutes.
#
#   bench/soak/run.sh [BUILD_DIR] [CYCLES]    defaults: build, 200
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build}
cycles=${2:-200}

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$build" -j"$(nproc)" --target soak_cycles >/dev/null

work=$(mktemp -d)
feeder=
cleanup() {
  if [ -n "$feeder" ]; then kill "$feeder" 2>/dev/null || true; wait "$feeder" 2>/dev/null || true; fi
  "$root/scripts/rtmp_server.sh" stop "$work/rtmp" || true
  rm -rf "$work"
}
trap cleanup EXIT
# No sound server is needed: the built-in microphone is GStreamer's own.
export PULSE_SERVER=unix:/nonexistent

port=$("$root/scripts/rtmp_server.sh" start "$work/rtmp")
base="rtmp://127.0.0.1:$port/live"

# The stream the player plays: live test sources, a key frame every second.
ffmpeg -hide_banner -loglevel error -nostdin \
  -re -f lavfi -i "testsrc2=size=320x240:rate=30" -re -f lavfi -i "sine=frequency=440:sample_rate=44100" \
  -c:v libx264 -preset veryfast -g 30 -pix_fmt yuv420p -c:a aac -b:a 64000 \
  -f flv "$base/feed" >"$work/feeder.log" 2>&1 &
feeder=$!
for _ in $(seq 1 100); do
  timeout 10 ffprobe -v error -show_entries stream=codec_type -of csv=p=0 "$base/feed" >/dev/null 2>&1 && break
  kill -0 "$feeder" 2>/dev/null || { echo "soak: the ffmpeg feeder ended" >&2; cat "$work/feeder.log" >&2; exit 1; }
  sleep 0.2
done

echo "server: $base; rooms to $base/soak, playing $base/feed"
# FFmpeg's own messages (the muxer cannot rewrite a live stream's header) go to a log.
status=0
"$build/bin/soak_cycles" "$base/soak" "$base/feed" "$cycles" 2>"$work/soak.err" || status=$?
# A failed cycle: what FFmpeg said last.
[ "$status" -ne 2 ] || tail -n 20 "$work/soak.err" >&2
exit "$status"
