#!/usr/bin/env bash
# A screenshot of room_window under Xvfb: a room hosted from the built-in
# devices to a private nginx and watched in the same window, both sides
# showing the test pattern. Needs scripts/install_deps.sh and a build of the
# room_window target. The sound goes nowhere (no sound server is reached).
# Usage: take_screenshot.sh BUILD_DIR OUT.png
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(realpath "$1")
out=$(realpath -m "$2")
work=$(mktemp -d)
trap '"$here/../../scripts/rtmp_server.sh" stop "$work/rtmp"; rm -rf "$work"' EXIT

port=$(RTMP_SERVER_OWNER=$$ "$here/../../scripts/rtmp_server.sh" start "$work/rtmp")
url="rtmp://127.0.0.1:$port/live/room"
PULSE_SERVER=unix:/nonexistent/room-window-screenshot/native \
  xvfb-run -a -s '-screen 0 1280x800x24' \
  "$build/bin/room_window" --host "$url" --watch "$url" --quit-after 8 --screenshot "$out"
echo "$out"
