#!/usr/bin/env bash
# The main job: a private RTMP server on a loopback port, a room hosted to it
# from the built-in test camera and microphone by host_room (castbay), and
# the room watched by watch_room (vidlark), twice: as the libraries do by
# default, then in their low-latency mode (host_room --low-latency, watch_room
# --latency 300). Writes the latest picture the watcher received to
# out/snapshot.png (out/snapshot_low_latency.png for the second room), prints
# both sides' figures and the two rooms' capture-to-delivery delays side by side.
#
#   scripts/demo.sh [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-10}

scripts/install_deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" --target host_room watch_room >/dev/null

work=$(mktemp -d)
host=""
cleanup() {
  if [ -n "$host" ]; then
    kill "$host" 2>/dev/null || true
    wait "$host" 2>/dev/null || true
  fi
  scripts/rtmp_server.sh stop "$work/rtmp" || true
  rm -rf "$work"
}
trap cleanup EXIT

port=$(scripts/rtmp_server.sh start "$work/rtmp")
echo "RTMP server on 127.0.0.1:$port"
mkdir -p out

# room NAME SNAPSHOT [host_room options] -- [watch_room options]: hosts a
# room, watches it for $seconds, prints both sides' figures; the watcher's
# output is kept in $work/NAME.watch.
room() {
  local name=$1 snapshot=$2
  shift 2
  local host_options=() watch_options=()
  while [ $# -gt 0 ] && [ "$1" != "--" ]; do host_options+=("$1"); shift; done
  [ $# -gt 0 ] && shift
  watch_options=("$@")
  local url="rtmp://127.0.0.1:$port/live/$name"
  echo
  echo "== $name room: hosting 640x480 from the built-in test devices with build/bin/host_room ${host_options[*]:-} to $url"
  build/bin/host_room --seconds 0 --size 640x480 --fps 30 --rate 44100 --channels 2 --bits 16 \
    "${host_options[@]}" "$url" >"$work/$name.host" 2>"$work/$name.log" &
  host=$!
  sleep 1.5
  if ! kill -0 "$host" 2>/dev/null; then
    wait "$host" || true
    host=""
    echo "host_room failed:" >&2
    cat "$work/$name.log" "$work/$name.host" >&2
    exit 1
  fi
  echo "watching for $seconds s with build/bin/watch_room ${watch_options[*]:-} ..."
  local watched=0
  build/bin/watch_room --seconds "$seconds" --snapshot "$snapshot" "${watch_options[@]}" "$url" \
    | tee "$work/$name.watch" || watched=$?
  # host_room ends its room on SIGINT and prints what it captured and wrote.
  kill -INT "$host"
  local hosted=0
  wait "$host" || hosted=$?
  host=""
  echo
  echo "host_room (castbay):"
  cat "$work/$name.host"
  if [ "$hosted" -ne 0 ]; then
    echo "host_room ended with status $hosted; its messages:" >&2
    cat "$work/$name.log" >&2
  fi
  [ "$watched" -eq 0 ] && [ "$hosted" -eq 0 ]
}

room default out/snapshot.png
room low_latency out/snapshot_low_latency.png --low-latency -- --latency 300

echo
echo "capture to delivery, side by side:"
for name in default low_latency; do
  printf '  %-12s %s\n' "$name" "$(grep -h 'capture to delivery' "$work/$name.watch" | sed 's/.*capture to delivery: *//')"
done
