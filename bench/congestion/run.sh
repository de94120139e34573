#!/usr/bin/env bash
# Congestion benchmark: a room published through an uplink that slows to a
# third of the room's wire rate (about 330 kbit/s: 640x480 at 30 fps, 0.8 bit
# per pixel, 64 kbit/s AAC) for SLOW_FOR seconds, then runs at full speed.
# Each publisher goes through its own shaped_relay in front of nginx and is
# watched by watch_room straight from nginx:
#   host_room                  -> watch_room
#   host_room --low-latency    -> watch_room --latency 300
#   the ffmpeg CLI, host_room's libx264 settings, fed the test camera's
#     pictures and tone by strip_feed (bench/latency) -> watch_room
#   the same with x264's zerolatency tune -> watch_room --latency 300
# For each: the capture-to-delivery delay (median, 95th percentile) and the
# pictures a second per 5 s window from the slow window's start, when the
# delay came back within 100 ms of before once the link returned, gaps in
# the published sound's timestamps (a second reader, the ffmpeg CLI copying
# the stream), and what the publisher said about the episode: host_room's
# congestion figures, when castbay said the link was congested and kept up
# again, and when the host's video rate was back once the link was.
#
#   bench/congestion/run.sh [BUILD_DIR] [SLOW_FOR]   defaults: build, 20
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(realpath -m "${1:-$root/build}")
slow_for=${2:-20}
width=640 height=480 fps=30
bit_rate=$((width * height * 8 / 10))  # the camera device's default quality, 0.8 bit per pixel
wire_rate=$((330000 / 8))               # bytes a second, pictures, sound and RTMP's framing
slow_rate=$((wire_rate / 3))
slow_at=15     # s after the relay starts; the watcher joins 3 s in (start_host_room's wait)
after=20       # s watched at full speed after the slow window
watch_seconds=$((slow_at - 3 + slow_for + after))

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLRK_BUILD_TESTS=ON >/dev/null
fi
cmake --build "$build" -j"$(nproc)" --target host_room watch_room strip_feed shaped_relay >/dev/null
bin=$build/bin

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  "$root/scripts/rtmp_server.sh" stop "$work/rtmp" || true
  rm -rf "$work"
}
trap cleanup EXIT
# The built-in microphone is GStreamer's own: no sound server is needed.
export PULSE_SERVER=unix:/nonexistent

port=$("$root/scripts/rtmp_server.sh" start "$work/rtmp")
server_base="rtmp://127.0.0.1:$port/live"
# shellcheck source=bench/common.sh
source "$root/bench/common.sh"

# Every packet the server passes on, copied: "STREAM_INDEX, DTS, PTS, ..." in
# ms, after header lines naming each stream's media type; written out packet
# by packet, so that what was read is kept however the reader ends.
copy_timestamps() {  # URL DURATION OUT
  timeout -s INT "$2" ffmpeg -hide_banner -loglevel error -nostdin -i "$1" -map 0 -c copy \
    -flush_packets 1 -f framecrc "$3" >/dev/null 2>"$3.err" || true
}

# Gaps of more than 50 ms between consecutive sound packets' timestamps
# (an AAC packet is 23 ms at 44.1 kHz).
sound_gaps() {  # FRAMECRC_FILE
  awk -F', *' '
    /^#media_type/ { split($0, a, /[ :]+/); if ($NF ~ /audio/) audio = a[2] }
    /^#/ || audio == "" { next }
    $1 == audio { if (seen && $3 - last > 50) { n++; total += $3 - last; if ($3 - last > most) most = $3 - last }
                  last = $3; seen = 1; packets++ }
    END {
      if (!packets) { print "no sound packets read"; exit }
      printf "%d gaps over 50 ms in %d packets, %d ms in all, longest %d ms", n, packets, total, most }' "$1"
}

# The first picture after the link came back whose delay is within 100 ms of
# the median before the slow window.
recovered() {  # DELAYS SLOW_FROM SLOW_TO
  local before
  before=$(awk -v ref="$2" '
    function rel(t,  d) { d = t - ref; if (d > 2147483647) d -= 4294967296; if (d < -2147483648) d += 4294967296; return d }
    rel($1) >= -10000 && rel($1) < 0 { print $2 }' "$1" | sort -n |
    awk '{ v[NR] = $1 } END { print (NR ? v[int((NR + 1) / 2)] : -1) }')
  [ "$before" -ge 0 ] || { echo "no pictures before the slow window"; return; }
  awk -v ref="$3" -v before="$before" '
    function rel(t,  d) { d = t - ref; if (d > 2147483647) d -= 4294967296; if (d < -2147483648) d += 4294967296; return d }
    rel($1) >= 0 && $2 <= before + 100 { printf "%.1f s after the link came back (median before: %d ms)", rel($1) / 1000, before; found = 1; exit }
    END { if (!found) printf "not within the run (median before: %d ms)", before }' "$1"
}

chain() {  # NAME "WATCH_ROOM OPTIONS" PUBLISHER_FUNCTION [its options...]
  local name=$1 watch_options=$2 start=$3
  shift 3
  "$bin/shaped_relay" "$port" "$slow_at" "$slow_for" "$slow_rate" $((slow_at + slow_for + after + 10)) \
    >"$work/$name.relay" &
  local relay=$!
  pids+=("$relay")
  for _ in $(seq 50); do [ -s "$work/$name.relay" ] && break; sleep 0.1; done
  base="rtmp://127.0.0.1:$(head -1 "$work/$name.relay")/live"  # what the publishers publish to
  "$start" "$name" "$@"
  # shellcheck disable=SC2086
  read_with_watch_room "$server_base/$name" "$watch_seconds" "$work/$name.delays" $watch_options &
  local watcher=$!
  copy_timestamps "$server_base/$name" "$watch_seconds" "$work/$name.packets" &
  local copier=$!
  wait "$watcher" || true
  wait "$copier" || true
  stop_publisher
  kill "$relay" 2>/dev/null || true
  wait "$relay" 2>/dev/null || true
}

report() {  # NAME TITLE
  local name=$1 from to
  from=$(sed -n 's/^slow from //p' "$work/$name.relay")
  to=$(sed -n 's/^slow to //p' "$work/$name.relay")
  echo "== $2"
  if [ -z "$from" ] || [ -z "$to" ]; then
    echo "  bench: the relay did not say when the link slowed" >&2
    return
  fi
  local t
  for t in $(seq -10 5 $((slow_for + after - 10))); do
    printf '  %4d .. %3d s: %6s  %s\n' "$t" $((t + 5)) "$(rate "$work/$name.delays" "$from" $((t * 1000)) $(((t + 5) * 1000)))" \
      "$(stats "$work/$name.delays" "$from" $((t * 1000)) $(((t + 5) * 1000)))"
  done
  echo "  delay back: $(recovered "$work/$name.delays" "$from" "$to")"
  echo "  sound in the stream: $(sound_gaps "$work/$name.packets" 2>&1)"
  [ -s "$work/$name.packets" ] || sed 's/^/  ffmpeg CLI copying the stream: /' "$work/$name.packets.err"
  grep -h "outages\|live edge\|pictures on their own clock" "$work/$name.delays.log" | sed 's/^/  watch_room: /' || true
  if [ -f "$work/$name.host.out" ]; then
    grep -h "congestion\|outages\|written to the server" "$work/$name.host.out" | sed 's/^/  host_room: /' || true
    echo "  castbay: $(link_events "$work/$name.host.err" "$work/$name.host.out" "$from" "$to")"
  fi
}

# What castbay said about the link (host_room --verbose, its lines stamped by
# start_host_room): episodes from the slow window's start, and how long the
# host's video rate took to come back once the link did.
link_events() {  # HOST_ERR HOST_OUT SLOW_FROM SLOW_TO
  local host_kbit
  host_kbit=$(sed -n "s/.*(the host's \([0-9]*\)).*/\1/p" "$2")
  awk -v from="$3" -v to="$4" -v host="${host_kbit:-0}" '
    function rel(t, ref,  d) { d = t - ref; if (d > 2147483647) d -= 4294967296; if (d < -2147483648) d += 4294967296; return d }
    / castbay: the link is congested/ { printf "congested at %+.1f s, ", rel($1, from) / 1000 }
    / castbay: the link keeps up again/ { printf "keeps up again at %+.1f s, ", rel($1, from) / 1000 }
    / castbay: video bit rate / {
      if (rel($1, to) >= 0 && !done) {
        if (rate != "" && rate / 1000 < host && int($6 / 1000) >= host) { back = rel($1, to); done = 1 }
      }
      rate = $6; changes++; if (lowest == "" || rate < lowest) lowest = rate
    }
    END {
      if (!changes) { printf "the video bit rate never changed"; exit }
      printf "%d changes of video bit rate, lowest %d kbit/s; ", changes, lowest / 1000
      if (done) printf "the host'"'"'s %d kbit/s back %.1f s after the link came back", host, back / 1000
      else printf "the host'"'"'s %d kbit/s not back after the link came back (last %d kbit/s)", host, rate / 1000
    }' "$1"
}

echo "${width}x${height} at $fps fps, 44.1 kHz stereo; the uplink at $slow_rate bytes/s for ${slow_for} s, then full" \
  "(windows in s from the slow window's start; server $server_base)"
chain host "" start_host_room --verbose
report host "host_room -> watch_room"
chain host_ll "--latency 300" start_host_room --low-latency --verbose
report host_ll "host_room --low-latency -> watch_room --latency 300"
chain cli "" start_ffmpeg_publisher
report cli "ffmpeg CLI (host_room's libx264 settings) -> watch_room"
chain cli_zl "--latency 300" start_ffmpeg_publisher -tune zerolatency -bf 0 -rc-lookahead 0
report cli_zl "ffmpeg CLI zerolatency -> watch_room --latency 300"
