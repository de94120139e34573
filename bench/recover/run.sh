#!/usr/bin/env bash
# Recovery benchmark: a room's server killed for 3 s and started again; how
# soon host_room publishes and a re-playing watch_room shows pictures again,
# median of 5 runs (see recover.py). Not part of the test command.
#
#   bench/recover/run.sh [BUILD_DIR] [RUNS] [OUTAGE_SECONDS]   defaults: build, 5, 3
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(realpath -m "${1:-$root/build}")
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$(nproc)" --target host_room watch_room >/dev/null
exec python3 "$root/bench/recover/recover.py" "$build" "${2:-5}" "${3:-3}"
