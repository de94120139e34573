#!/usr/bin/env bash
# Hosting CPU benchmark: host_room (castbay capturing its built-in test camera
# and microphone, encoding and publishing) against the ffmpeg CLI capturing
# equivalent live test sources (lavfi smptebars as YUY2, a 1 kHz sine as
# 44.1 kHz stereo 16-bit) with the same libx264 and AAC settings, both
# publishing to the same nginx RTMP server. 640x480 at 30 fps, 20 s per run,
# runs alternated; prints each side's median CPU time (user+sys) and the
# ratio host_room / ffmpeg (1.0 or less is the target). The camera's
# pictures cost libx264 more than plain bars (its moving mark with fresh
# grain, its capture-time strip), so the ffmpeg CLI is also run on exactly
# those pictures, handed over raw by strip_feed (bench/latency).
#
#   bench/room/run.sh [BUILD_DIR] [RUNS] [SECONDS]    defaults: build, 3, 20
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build}
runs=${2:-3}
seconds=${3:-20}
width=640 height=480 fps=30 rate=44100 channels=2
bit_rate=$((width * height * 8 / 10))  # the camera device's default quality, 0.8 bit per pixel

[ -x /usr/bin/time ] || { echo "bench: /usr/bin/time is missing (run scripts/install_deps.sh)" >&2; exit 1; }
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$build" -j"$(nproc)" --target host_room strip_feed >/dev/null

work=$(mktemp -d)
cleanup() {
  "$root/scripts/rtmp_server.sh" stop "$work/rtmp" || true
  rm -rf "$work"
}
trap cleanup EXIT
# No sound server is needed: the built-in microphone is GStreamer's own.
export PULSE_SERVER=unix:/nonexistent

port=$("$root/scripts/rtmp_server.sh" start "$work/rtmp")
base="rtmp://127.0.0.1:$port/live"
echo "${width}x${height} YUY2 at $fps fps, ${rate} Hz ${channels} ch S16, ${seconds} s per run; server: $base"

run_ours() {  # RUN
  /usr/bin/time -f "%U %S %e" -o "$work/ours.cpu" \
    "$build/bin/host_room" --seconds "$seconds" --size "${width}x${height}" --fps "$fps" \
    --rate "$rate" --channels "$channels" --bits 16 "$base/ours$1" >"$work/ours.out" 2>"$work/ours.err" ||
    { echo "bench: host_room failed" >&2; cat "$work/ours.out" "$work/ours.err" >&2; exit 1; }
  cat "$work/ours.cpu" >>"$work/ours.all"
}

# The same work: live test sources in the camera's and microphone's formats,
# the encoder settings host_room gives libx264 and AAC, nearest-neighbour
# conversion to 4:2:0, FLV to the same server.
run_ffmpeg() {  # RUN
  /usr/bin/time -f "%U %S %e" -o "$work/ffmpeg.cpu" \
    ffmpeg -hide_banner -loglevel error -nostdin \
    -re -f lavfi -i "smptebars=size=${width}x${height}:rate=$fps,format=yuyv422" \
    -re -f lavfi -i "sine=frequency=1000:sample_rate=$rate,aformat=s16:$rate:stereo" \
    -t "$seconds" -sws_flags neighbor -pix_fmt yuv420p \
    -c:v libx264 -b:v "$bit_rate" -maxrate "$bit_rate" -minrate "$bit_rate" -qcomp 0 \
    -g 10 -bf 10 -b_strategy 0 -refs 3 -threads 2 \
    -c:a aac -b:a 64000 -f flv "$base/cli$1" >"$work/ffmpeg.out" 2>&1 ||
    { echo "bench: ffmpeg failed" >&2; cat "$work/ffmpeg.out" >&2; exit 1; }
  cat "$work/ffmpeg.cpu" >>"$work/ffmpeg.all"
}

# The same pictures as host_room's: the built-in camera and microphone,
# captured by castbay in strip_feed and handed raw to the ffmpeg CLI through
# two FIFOs, encoded with the same settings. The CPU of both processes
# counts (capture, the copies into the FIFOs, the encoding and publishing).
run_same_pictures() {  # RUN
  rm -f "$work/video.fifo" "$work/audio.fifo"
  mkfifo "$work/video.fifo" "$work/audio.fifo"
  /usr/bin/time -f "%U %S %e" -o "$work/same.cpu" bash -c '
    "$1" "$2/video.fifo" "$2/audio.fifo" "$3" "$4" "$5" "$6" >/dev/null &
    ffmpeg -hide_banner -loglevel error -nostdin -use_wallclock_as_timestamps 1 \
      -thread_queue_size 64 -f rawvideo -pix_fmt yuyv422 -video_size "${3}x${4}" -framerate "$5" \
      -i "$2/video.fifo" -use_wallclock_as_timestamps 1 \
      -thread_queue_size 512 -f s16le -ar "$8" -ac "$9" -i "$2/audio.fifo" \
      -sws_flags neighbor -pix_fmt yuv420p \
      -c:v libx264 -b:v "$7" -maxrate "$7" -minrate "$7" -qcomp 0 \
      -g 10 -bf 10 -b_strategy 0 -refs 3 -threads 2 \
      -c:a aac -b:a 64000 -f flv "${10}"
    wait' same "$build/bin/strip_feed" "$work" "$width" "$height" "$fps" "$seconds" "$bit_rate" \
    "$rate" "$channels" "$base/same$1" >"$work/same.out" 2>&1 ||
    { echo "bench: strip_feed with ffmpeg failed" >&2; cat "$work/same.out" >&2; exit 1; }
  cat "$work/same.cpu" >>"$work/same.all"
}

for run in $(seq 1 "$runs"); do
  run_ours "$run"
  run_ffmpeg "$run"
  run_same_pictures "$run"
done

median() { awk '{ print $1 + $2 }' "$1" | sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
echo "host_room (last run):"
sed 's/^/  /' "$work/ours.out"
echo "every run, CPU s (host_room / ffmpeg): $(paste -d' ' "$work/ours.all" "$work/ffmpeg.all" |
  awk '{ printf "%s%.2f/%.2f", (NR > 1 ? ", " : ""), $1 + $2, $4 + $5 }')"
echo "every run, CPU s of strip_feed + ffmpeg (the camera's own pictures): $(awk '{ printf "%s%.2f", (NR > 1 ? ", " : ""), $1 + $2 }' "$work/same.all")"
awk -v runs="$runs" -v ours="$(median "$work/ours.all")" -v cli="$(median "$work/ffmpeg.all")" \
    -v same="$(median "$work/same.all")" 'BEGIN {
  printf "host_room CPU: %.2f s, ffmpeg CLI CPU: %.2f s (median of %d alternating runs each)\n", ours, cli, runs
  printf "ratio host_room / ffmpeg on lavfi smptebars: %.3f (target 1.0 or less)\n", ours / cli
  printf "ratio host_room / (strip_feed + ffmpeg) on the camera'"'"'s own pictures: %.3f\n", ours / same
}'
