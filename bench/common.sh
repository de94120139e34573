# shellcheck shell=bash disable=SC2154  # the variables below come from the sourcing script
# Helpers the benchmarks source: publishers of the test camera's room and
# readers of its capture-time strip, and figures from what they read.
# The sourcing script sets: bin (the build's bin directory), work (a scratch
# directory), base (rtmp://HOST:PORT/APP that publishers publish to), width,
# height, fps, bit_rate (the ffmpeg CLI's video rate) and pids (an array of
# processes its cleanup ends).

# Each line read, after the moment it came: the monotonic clock in ms, as
# the capture-time strip counts it.
stamp_lines() {
  python3 -u -c 'import sys, time
for line in sys.stdin:
    sys.stdout.write("%d %s" % (int(time.monotonic() * 1000) % 2**32, line))'
}

# --- publishers: each runs in the background until stop_publisher --------
# host_room's figures go to STREAM.host.out, its log lines, stamped, to
# STREAM.host.err.
publisher=""
start_host_room() {  # STREAM [extra host_room options]
  local stream=$1
  shift
  "$bin/host_room" --seconds 0 --size "${width}x${height}" --fps "$fps" --rate 44100 --channels 2 \
    --bits 16 "$@" "$base/$stream" >"$work/$stream.host.out" 2> >(stamp_lines >"$work/$stream.host.err") &
  publisher=$!
  pids+=("$publisher")
  sleep 3
  kill -0 "$publisher" 2>/dev/null || { echo "bench: host_room failed" >&2; cat "$work/$stream.host.err" >&2; exit 1; }
}

# The ffmpeg CLI publishing what the test camera and microphone capture, with
# host_room's encoder settings (or others given after the stream name).
start_ffmpeg_publisher() {  # STREAM [extra libx264 options]
  local stream=$1
  shift
  rm -f "$work/video.fifo" "$work/audio.fifo"
  mkfifo "$work/video.fifo" "$work/audio.fifo"
  "$bin/strip_feed" "$work/video.fifo" "$work/audio.fifo" "$width" "$height" "$fps" 100000 \
    >"$work/$stream.feed.out" 2>&1 &
  pids+=("$!")
  local feeder=$!
  # Stamped on arrival, as castbay stamps what its devices capture.
  ffmpeg -hide_banner -loglevel error -nostdin -use_wallclock_as_timestamps 1 \
    -thread_queue_size 64 -f rawvideo -pix_fmt yuyv422 -video_size "${width}x${height}" -framerate "$fps" \
    -i "$work/video.fifo" -use_wallclock_as_timestamps 1 \
    -thread_queue_size 512 -f s16le -ar 44100 -ac 2 -i "$work/audio.fifo" \
    -sws_flags neighbor -pix_fmt yuv420p \
    -c:v libx264 -b:v "$bit_rate" -maxrate "$bit_rate" -minrate "$bit_rate" -qcomp 0 \
    -g 10 -bf 10 -b_strategy 0 -refs 3 -threads 2 "$@" \
    -c:a aac -b:a 64000 -f flv "$base/$stream" >"$work/$stream.ffmpeg.out" 2>&1 &
  publisher="$! $feeder"
  pids+=("$!")
  sleep 3
}

stop_publisher() {
  for pid in $publisher; do kill -INT "$pid" 2>/dev/null || true; done
  for pid in $publisher; do wait "$pid" 2>/dev/null || true; done
  publisher=""
}

# --- readers: each writes "ARRIVED_MS DELAY_MS" lines to its file ----------
readers=()
wait_readers() {
  for pid in "${readers[@]}"; do wait "$pid" || true; done
  readers=()
}
read_with_watch_room() {  # URL DURATION OUT [watch_room options]
  local url=$1 duration=$2 out=$3
  shift 3
  "$bin/watch_room" --seconds "$duration" --delays "$out" "$@" "$url" >"$out.log" 2>&1
}

read_with_ffmpeg() {  # URL DURATION OUT [video-only|nobuffer]
  local sound=(-map 0:a:0 -f s16le -ac 2 -ar 44100 -y /dev/null) input=()
  [ "${4:-}" = video-only ] && sound=()
  [ "${4:-}" = nobuffer ] && input=(-fflags nobuffer)
  # timeout ends the player (status 124); the reader's figures tell the rest.
  { timeout -s INT "$2" ffmpeg -hide_banner -loglevel error -nostdin "${input[@]}" -i "$1" \
      -map 0:v:0 -f rawvideo -pix_fmt bgr24 pipe:1 "${sound[@]}" 2>"$3.err" || [ $? -eq 124 ]; } |
    "$bin/strip_reader" "$width" "$height" "$3" >"$3.log"
}

# Median and 95th percentile (nearest rank) of the delays in a file, in the
# window [FROM, TO) of arrival times relative to REF (ms; all optional).
stats() {  # FILE [REF FROM TO]
  awk -v ref="${2:-}" -v from="${3:-}" -v to="${4:-}" '
    function rel(t,  d) { d = t - ref; if (d > 2147483647) d -= 4294967296; if (d < -2147483648) d += 4294967296; return d }
    ref == "" || (rel($1) >= from && rel($1) < to) { print $2 }' "$1" | sort -n |
  awk '{ v[NR] = $1 }
    END {
      if (NR == 0) { print "no pictures read"; exit }
      p95 = int(0.95 * NR); if (p95 < 0.95 * NR) p95++
      printf "median %4d ms, p95 %4d ms (%d pictures)", v[int((NR + 1) / 2)], v[p95], NR
    }'
}
median_of() { cut -d' ' -f2 "$1" | sort -n | awk '{ v[NR] = $1 } END { print (NR ? v[int((NR + 1) / 2)] : 0) }'; }

# Pictures a second in the window [FROM, TO) of arrival times relative to REF (ms).
rate() {  # FILE REF FROM TO
  awk -v ref="$2" -v from="$3" -v to="$4" '
    function rel(t,  d) { d = t - ref; if (d > 2147483647) d -= 4294967296; if (d < -2147483648) d += 4294967296; return d }
    rel($1) >= from && rel($1) < to { n++ } END { printf "%.1f/s", n * 1000 / (to - from) }' "$1"
}
