#!/usr/bin/env bash
# Latency benchmark: how long a picture takes from capture to the watching
# host, read from the capture-time strip of castbay's test camera.
#
# 1. Four chains on one nginx, SECONDS each, 640x480 at 30 fps with the
#    44.1 kHz stereo tone: {host_room, the ffmpeg CLI fed the same camera's
#    raw frames and tone by strip_feed, with host_room's libx264 and AAC
#    settings} x {watch_room (vidlark), the ffmpeg CLI decoding to raw
#    frames read by strip_reader}. Median and 95th percentile per chain.
# 2. Where the time goes: the ffmpeg publisher with x264's zerolatency tune
#    (no look-ahead, no B-frames), host_room publishing video only (no
#    waiting for the sound in the muxer), watch_room muted (pictures on
#    their own clock instead of following the sound), and the encoders' own
#    holding (encoder_delay).
# 3. One more hop: the same room read from the origin and from an edge
#    nginx that pulls it.
# 4. A 3 s network stall through a relay in mid-room: the delay before, just
#    after and 30 s after, for watch_room and the ffmpeg CLI.
# 5. A room whose microphone goes off mid-room (host_room --mute-after),
#    watched in both modes: pictures a second and the delay before and after.
# 6. Fan-out: eight vidlark players in one process against eight ffmpeg CLI
#    players on the same room for FANOUT_SECONDS, CPU time of each side.
# 7. Lip sync by default and in the live-edge mode: each picture's capture
#    time (the strip) against that of the sound vidlark delivered with it
#    (the test microphone's tone marks), read by lip_watch.
#
#   bench/latency/run.sh [BUILD_DIR] [SECONDS] [FANOUT_SECONDS]   defaults: build, 30, 20
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(realpath -m "${1:-$root/build}")
seconds=${2:-30}
fanout_seconds=${3:-20}
width=640 height=480 fps=30
bit_rate=$((width * height * 8 / 10))  # the camera device's default quality, 0.8 bit per pixel

[ -x /usr/bin/time ] || { echo "bench: /usr/bin/time is missing (run scripts/install_deps.sh)" >&2; exit 1; }
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLRK_BUILD_TESTS=ON >/dev/null
cmake --build "$build" -j"$(nproc)" --target host_room watch_room strip_feed strip_reader \
  stall_relay fanout_watch encoder_delay lip_watch >/dev/null
bin=$build/bin

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  "$root/scripts/rtmp_server.sh" stop "$work/edge" || true
  "$root/scripts/rtmp_server.sh" stop "$work/origin" || true
  rm -rf "$work"
}
trap cleanup EXIT
# The built-in microphone is GStreamer's own: no sound server is needed.
export PULSE_SERVER=unix:/nonexistent

origin=$("$root/scripts/rtmp_server.sh" start "$work/origin")
edge=$(RTMP_EDGE_OF=$origin "$root/scripts/rtmp_server.sh" start "$work/edge")
base="rtmp://127.0.0.1:$origin/live"
edge_base="rtmp://127.0.0.1:$edge/live"

# Publishers and readers (start_host_room, start_ffmpeg_publisher, stop_publisher,
# read_with_watch_room, read_with_ffmpeg, wait_readers, stats, rate, median_of).
# shellcheck source=bench/common.sh
source "$root/bench/common.sh"

echo "== encoders' own holding (castbay's settings, 640x480 at 30 fps)"
"$bin/encoder_delay" 2>/dev/null | sed 's/^/  /'

echo "== four chains, ${seconds} s each, ${width}x${height} at $fps fps, 44.1 kHz stereo (server $base)"
start_host_room ours
read_with_watch_room "$base/ours" "$seconds" "$work/ours_watch" &
readers+=("$!")
read_with_ffmpeg "$base/ours" "$seconds" "$work/ours_ffmpeg" &
readers+=("$!")
read_with_watch_room "$base/ours" "$seconds" "$work/ours_watch_muted" --mute &
readers+=("$!")
wait_readers
stop_publisher

start_ffmpeg_publisher cli
read_with_watch_room "$base/cli" "$seconds" "$work/cli_watch" &
readers+=("$!")
read_with_ffmpeg "$base/cli" "$seconds" "$work/cli_ffmpeg" &
readers+=("$!")
wait_readers
stop_publisher

printf '  %-40s %s\n' "host_room  -> watch_room:" "$(stats "$work/ours_watch")"
printf '  %-40s %s\n' "host_room  -> ffmpeg CLI:" "$(stats "$work/ours_ffmpeg")"
printf '  %-40s %s\n' "ffmpeg CLI -> watch_room:" "$(stats "$work/cli_watch")"
printf '  %-40s %s\n' "ffmpeg CLI -> ffmpeg CLI:" "$(stats "$work/cli_ffmpeg")"
awk -v ours="$(median_of "$work/ours_ffmpeg")" -v cli="$(median_of "$work/cli_ffmpeg")" 'BEGIN {
  printf "  publisher: host_room - ffmpeg CLI at the median, both read by ffmpeg: %+d ms (target: at most +50 ms)\n", ours - cli }'

echo "== live-edge mode, ${seconds} s each: low-latency publishers, readers from the start and joining 20 s in"
late() {  # a reader that joins 20 s after the room started
  sleep 20
  "$@"
}
start_host_room ll --low-latency
read_with_watch_room "$base/ll" "$seconds" "$work/ll_watch" --latency 300 &
readers+=("$!")
read_with_ffmpeg "$base/ll" "$seconds" "$work/ll_ffmpeg" nobuffer &
readers+=("$!")
late read_with_watch_room "$base/ll" "$seconds" "$work/ll_watch_late" --latency 300 &
readers+=("$!")
late read_with_watch_room "$base/ll" "$seconds" "$work/ll_watch_default_late" &
readers+=("$!")
wait_readers
stop_publisher
start_ffmpeg_publisher zl -tune zerolatency -bf 0 -rc-lookahead 0
read_with_watch_room "$base/zl" "$seconds" "$work/zl_watch" --latency 300 &
readers+=("$!")
read_with_ffmpeg "$base/zl" "$seconds" "$work/zl_ffmpeg" nobuffer &
readers+=("$!")
wait_readers
stop_publisher
start_host_room ll_video --low-latency --audio none
read_with_watch_room "$base/ll_video" "$seconds" "$work/ll_video_watch" --latency 300
stop_publisher
printf '  %-52s %s\n' "host_room --low-latency -> watch_room --latency 300:" "$(stats "$work/ll_watch")"
printf '  %-52s %s\n' "  the same watcher joining 20 s in:" "$(stats "$work/ll_watch_late")"
printf '  %-52s %s\n' "  watch_room (default) joining 20 s in:" "$(stats "$work/ll_watch_default_late")"
printf '  %-52s %s\n' "host_room --low-latency -> ffmpeg CLI nobuffer:" "$(stats "$work/ll_ffmpeg")"
printf '  %-52s %s\n' "ffmpeg CLI zerolatency -> watch_room --latency 300:" "$(stats "$work/zl_watch")"
printf '  %-52s %s\n' "ffmpeg CLI zerolatency -> ffmpeg CLI nobuffer:" "$(stats "$work/zl_ffmpeg")"
printf '  %-52s %s\n' "host_room --low-latency video only -> watch_room:" "$(stats "$work/ll_video_watch")"
awk -v ours="$(median_of "$work/ll_ffmpeg")" -v cli="$(median_of "$work/zl_ffmpeg")" \
    -v player="$(median_of "$work/zl_watch")" -v video="$(median_of "$work/ll_video_watch")" \
    -v both="$(median_of "$work/ll_watch")" 'BEGIN {
  printf "  publisher: host_room --low-latency - ffmpeg CLI zerolatency, read by ffmpeg: %+d ms (target: at most +50 ms)\n", ours - cli
  printf "  player: watch_room --latency 300 - ffmpeg CLI nobuffer, ffmpeg zerolatency publishing: %+d ms (target: at most +50 ms)\n", player - cli
  printf "  video only - audio and video, both live-edge: %+d ms (target: at most +100 ms)\n", video - both
  printf "  goal: low-latency chain median <= 150 ms, p95 <= 200 ms\n" }'

lip_seconds=15
echo "== lip sync, ${lip_seconds} s each: a picture's capture time minus that of the sound delivered with it"
# lip_watch plays the sound on a clock-paced card, as watch_room does.
lip_row() {  # STREAM LABEL [LATENCY_MS]
  local stream=$1 label=$2
  shift 2
  "$bin/lip_watch" "$base/$stream" "$lip_seconds" "$@" >"$work/$stream.$#.lips" 2>&1 ||
    cat "$work/$stream.$#.lips" >&2
  printf '  %-52s %s\n' "$label" "$(sed -n 's/^lip sync: //p' "$work/$stream.$#.lips")"
}
start_host_room lips_default
lip_row lips_default "host_room -> vidlark --latency 300:" 300
lip_row lips_default "host_room -> vidlark (default pacing):"
stop_publisher
start_host_room lips_low_latency --low-latency
lip_row lips_low_latency "host_room --low-latency -> vidlark --latency 300:" 300
stop_publisher
echo "  (vidlark hands a picture over once the sound it delivered is 50 ms past it, a sound buffer of 23 ms at a"
echo "   time: a picture and the sound captured with it read -50 to -73 ms at the live edge; the default"
echo "   stamps pictures 100 ms late, by arrival)"

echo "== where the time goes"
start_ffmpeg_publisher zerolatency -tune zerolatency
read_with_ffmpeg "$base/zerolatency" "$seconds" "$work/zerolatency_ffmpeg"
stop_publisher
start_host_room video_only --audio none
read_with_ffmpeg "$base/video_only" "$seconds" "$work/video_only_ffmpeg" video-only &
readers+=("$!")
read_with_watch_room "$base/video_only" "$seconds" "$work/video_only_watch" &
readers+=("$!")
wait_readers
stop_publisher
printf '  %-40s %s\n' "ffmpeg CLI zerolatency -> ffmpeg CLI:" "$(stats "$work/zerolatency_ffmpeg")"
printf '  %-40s %s\n' "host_room video only -> ffmpeg CLI:" "$(stats "$work/video_only_ffmpeg")"
printf '  %-40s %s\n' "host_room video only -> watch_room:" "$(stats "$work/video_only_watch")"
printf '  %-40s %s\n' "host_room -> watch_room muted:" "$(stats "$work/ours_watch_muted")"
grep -h "time to first picture" "$work/ours_watch.log" "$work/ours_watch_muted.log" | sed 's/^/  watch_room /'

echo "== one more hop: origin and edge, ${seconds} s"
start_host_room hop
read_with_ffmpeg "$base/hop" "$seconds" "$work/hop_origin" &
readers+=("$!")
read_with_ffmpeg "$edge_base/hop" "$seconds" "$work/hop_edge" &
readers+=("$!")
wait_readers
stop_publisher
printf '  %-40s %s\n' "host_room -> origin -> ffmpeg CLI:" "$(stats "$work/hop_origin")"
printf '  %-40s %s\n' "host_room -> origin -> edge -> ffmpeg CLI:" "$(stats "$work/hop_edge")"
awk -v a="$(median_of "$work/hop_origin")" -v b="$(median_of "$work/hop_edge")" 'BEGIN {
  printf "  the edge adds %+d ms at the median\n", b - a }'

stall_at=10 stall_for=3 stall_total=48
echo "== a ${stall_for} s stall in mid-room through a relay (before, just after, 30 s after)"
start_host_room stall
"$bin/stall_relay" "$origin" "$stall_at" "$stall_for" "$stall_total" >"$work/relay.out" &
pids+=("$!")
sleep 0.5
relay_port=$(head -1 "$work/relay.out")
read_with_watch_room "rtmp://127.0.0.1:$relay_port/live/stall" "$stall_total" "$work/stall_watch" &
readers+=("$!")
read_with_watch_room "rtmp://127.0.0.1:$relay_port/live/stall" "$stall_total" "$work/stall_live_edge" \
  --latency 300 &
readers+=("$!")
read_with_ffmpeg "rtmp://127.0.0.1:$relay_port/live/stall" "$stall_total" "$work/stall_ffmpeg" &
readers+=("$!")
wait_readers
stop_publisher
stall_from=$(sed -n 's/^stall from //p' "$work/relay.out")
stall_to=$(sed -n 's/^stall to //p' "$work/relay.out")
for reader in watch live_edge ffmpeg; do
  file=$work/stall_$reader
  printf '  %-10s before: %s\n' "$reader" "$(stats "$file" "$stall_from" -5000 0)"
  printf '  %-10s just after: %s\n' "" "$(stats "$file" "$stall_to" 0 2000)"
  printf '  %-10s 10 s after: %s\n' "" "$(stats "$file" "$stall_to" 8000 12000)"
  printf '  %-10s 30 s after: %s\n' "" "$(stats "$file" "$stall_to" 28000 32000)"
done
echo "  (live_edge is watch_room --latency 300; target: 10 s after within 100 ms of before)"

mute_at=10 mute_total=26
echo "== a castbay room whose microphone goes off ${mute_at} s in, watched in both modes (before and after)"
for mode in default low_latency; do
  host_options=() watch_options=() cli_options=()
  [ "$mode" = low_latency ] && host_options=(--low-latency) && watch_options=(--latency 300) && cli_options=(nobuffer)
  # The readers start 3 s after the host (start_host_room's wait).
  start_host_room "mute_$mode" --mute-after $((mute_at + 3)) "${host_options[@]}"
  read_with_watch_room "$base/mute_$mode" "$mute_total" "$work/mute_$mode" "${watch_options[@]}" &
  readers+=("$!")
  read_with_ffmpeg "$base/mute_$mode" "$mute_total" "$work/mute_${mode}_ffmpeg" "${cli_options[@]}" &
  readers+=("$!")
  wait_readers
  stop_publisher
  muted=$(sed -n 's/^microphone off: *at \([0-9]*\) ms.*/\1/p' "$work/mute_$mode.host.out")
  [ -n "$muted" ] || { echo "bench: host_room did not say when it muted" >&2; exit 1; }
  for reader in watch_room ffmpeg_CLI; do
    file=$work/mute_$mode
    [ "$reader" = ffmpeg_CLI ] && file=${file}_ffmpeg
    printf '  %-12s %-11s before (8 s):      %s, %s\n' "$mode" "$reader" \
      "$(rate "$file" "$muted" -8000 0)" "$(stats "$file" "$muted" -8000 0)"
    printf '  %-24s muted, 4-12 s in: %s, %s\n' "" "$(rate "$file" "$muted" 4000 12000)" "$(stats "$file" "$muted" 4000 12000)"
  done
  printf '  %-24s watch_room %s\n' "" "$(grep -h "pictures on their own clock" "$work/mute_$mode.log")"
done
echo "  (target for watch_room: the same rate, the delay within 100 ms of before; the ffmpeg CLI reading the same"
echo "   room shows what the publisher itself adds while muted; low_latency is host_room --low-latency read by"
echo "   watch_room --latency 300 and the ffmpeg CLI with nobuffer)"

echo "== the live-edge player's CPU beside the default one's on the same room, ${seconds} s"
start_host_room cpu
/usr/bin/time -f "%U %S" -o "$work/cpu_default" \
  "$bin/watch_room" --seconds "$seconds" "$base/cpu" >/dev/null 2>&1 &
readers+=("$!")
/usr/bin/time -f "%U %S" -o "$work/cpu_live_edge" \
  "$bin/watch_room" --seconds "$seconds" --latency 300 "$base/cpu" >/dev/null 2>&1 &
readers+=("$!")
wait_readers
stop_publisher
awk -v d="$(tail -1 "$work/cpu_default")" -v l="$(tail -1 "$work/cpu_live_edge")" 'BEGIN {
  split(d, a, " "); split(l, b, " "); dc = a[1] + a[2]; lc = b[1] + b[2]
  printf "  watch_room %.2f s, watch_room --latency 300 %.2f s: ratio %.2f (target 1.05 or less)\n", dc, lc, lc / dc }'

echo "== fan-out: 8 vidlark players in one process vs 8 ffmpeg CLI players, ${fanout_seconds} s"
start_host_room fanout
/usr/bin/time -f "%U %S" -o "$work/fanout_ours.cpu" \
  "$bin/fanout_watch" "$base/fanout" 8 "$fanout_seconds" >"$work/fanout_ours.out" 2>&1 &
ours_fanout=$!
# The same work as bench/play: pictures turned upright to BGR24 and the sound
# to 16-bit PCM. time counts the CPU of every player the shell waited for.
/usr/bin/time -f "%U %S" -o "$work/fanout_cli.cpu" bash -c '
  for i in $(seq 1 8); do
    ffmpeg -hide_banner -loglevel error -nostdin -i "$1" \
      -map 0:v -t "$2" -vf vflip -pix_fmt bgr24 -f rawvideo -y /dev/null \
      -map 0:a -t "$2" -f s16le -y /dev/null >/dev/null 2>&1 &
  done
  wait' players "$base/fanout" "$fanout_seconds"
wait "$ours_fanout" || { echo "bench: fanout_watch failed" >&2; cat "$work/fanout_ours.out" >&2; }
stop_publisher
sed 's/^/  /' "$work/fanout_ours.out"
awk -v ours="$(awk '{ print $1 + $2 }' "$work/fanout_ours.cpu")" \
    -v cli="$(awk '{ print $1 + $2 }' "$work/fanout_cli.cpu")" 'BEGIN {
  printf "  CPU: 8 vidlark players %.2f s, 8 ffmpeg CLI players %.2f s, ratio %.2f (target 1.0 or less)\n",
    ours, cli, ours / cli }'
