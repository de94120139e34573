#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks what a host
# application's developer gets there: the files and their names, versioned
# libraries that export only their interface, and a host application built
# against the prefix alone, once with pkg-config and once with
# find_package, after the prefix has been moved (both routes are
# relocatable), each run against a live stream on a private nginx until its
# first pictures arrive.
#
#   consumer_test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$(realpath "$1")
source_dir=$(realpath "$2")
work=$(mktemp -d)
feeder=""
cleanup() {
  if [ -n "$feeder" ]; then kill "$feeder" 2>/dev/null || true; wait "$feeder" 2>/dev/null || true; fi
  "$source_dir/scripts/rtmp_server.sh" stop "$work/rtmp" || true
  rm -rf "$work"
}
trap cleanup EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

echo "== install"
cmake --install "$build" --prefix "$work/installed" >/dev/null
# Moved after installing: nothing may remember where it was installed.
mv "$work/installed" "$work/prefix"
prefix=$work/prefix
cd "$prefix"

expected_files="bin/relmint
include/castbay/live_av_capture.h
include/vidlark/live_player.h
lib/cmake/castbay/castbay-config-version.cmake
lib/cmake/castbay/castbay-config.cmake
lib/cmake/castbay/castbay-targets-relwithdebinfo.cmake
lib/cmake/castbay/castbay-targets.cmake
lib/cmake/vidlark/vidlark-config-version.cmake
lib/cmake/vidlark/vidlark-config.cmake
lib/cmake/vidlark/vidlark-targets-relwithdebinfo.cmake
lib/cmake/vidlark/vidlark-targets.cmake
lib/libcastbay.so
lib/libcastbay.so.1
lib/libcastbay.so.1.0.0
lib/libvidlark.so
lib/libvidlark.so.1
lib/libvidlark.so.1.0.0
lib/pkgconfig/castbay.pc
lib/pkgconfig/vidlark.pc
libexec/live-room-kit/host_room
libexec/live-room-kit/room_window
libexec/live-room-kit/watch_room
share/applications/relmint.desktop
share/icons/hicolor/32x32/apps/relmint.png"
# The build type's name is part of one CMake file's name.
actual_files=$(find . \( -type f -o -type l \) -printf '%P\n' | sed 's/-targets-[a-z]*\.cmake$/-targets-relwithdebinfo.cmake/' | sort)
if [ "$actual_files" != "$expected_files" ]; then
  fail "installed files differ from the expected list:"
  diff <(echo "$expected_files") <(echo "$actual_files") >&2 || true
fi

for library in vidlark castbay; do
  [ "$(readlink "lib/lib$library.so")" = "lib$library.so.1" ] || fail "lib$library.so does not link to lib$library.so.1"
  [ "$(readlink "lib/lib$library.so.1")" = "lib$library.so.1.0.0" ] || fail "lib$library.so.1 does not link to lib$library.so.1.0.0"
  soname=$(readelf -d "lib/lib$library.so.1.0.0" | sed -n 's/.*Library soname: \[\(.*\)\]/\1/p')
  [ "$soname" = "lib$library.so.1" ] || fail "lib$library's SONAME is '$soname'"
done

# The public headers stand alone: standard headers only, nothing of the
# codec wrappers, FFmpeg or GStreamer.
if grep -h '#include' include/*/*.h | grep -v -E '^#include <(cstdint|string|utility|vector)>$'; then
  fail "an installed header includes more than standard headers"
fi

echo "== exports"
# Each library shows its two functions and its interface classes (their
# members, vtables and type information), nothing else: no C++ standard
# library, FFmpeg or GStreamer symbol.
check_exports() {  # LIBRARY INTERFACE_PATTERN
  local symbols unexpected
  symbols=$(nm -D --defined-only "lib/lib$1.so.1.0.0" | awk '{ print $3 }' | c++filt)
  unexpected=$(grep -v -E "^($2)$" <<<"$symbols" || true)
  [ -z "$unexpected" ] || fail "lib$1 exports more than its interface:"$'\n'"$unexpected"
  for required in "create_" "free_" "vtable for i_live_"; do
    # A here-string, not a pipe: grep -q leaves early and, under pipefail,
    # the writer's SIGPIPE would read as a missing symbol.
    grep -q -e "^$required" <<<"$symbols" || fail "lib$1 does not export $required..."
  done
  if grep -E 'std::|__cxx|^(av|avcodec|avformat|sws|swr|gst|g)_' <<<"$symbols"; then
    fail "lib$1 exports standard-library, FFmpeg or GStreamer symbols"
  fi
}
check_exports vidlark 'create_vidlark\(\)|free_vidlark\(i_live_player\*\)|i_live_player(_callback)?::.*|(vtable|typeinfo|typeinfo name) for i_live_player(_callback)?'
check_exports castbay 'create_cap_manager\(\)|free_cap_manager\(i_live_av_capture\*\)|i_live_av_capture(_callback)?::.*|(vtable|typeinfo|typeinfo name) for i_live_av_capture(_callback)?'

echo "== build a host application with pkg-config"
export PKG_CONFIG_LIBDIR=$prefix/lib/pkgconfig PKG_CONFIG_PATH=
[ "$(pkg-config --modversion vidlark)" = "1.0.0" ] || fail "vidlark.pc's version is not 1.0.0"
libdir=$(pkg-config --variable=libdir vidlark)
[ "$(realpath "$libdir")" = "$prefix/lib" ] || fail "vidlark.pc's libdir '$libdir' is not in the moved prefix"
# shellcheck disable=SC2046
g++ -std=c++17 -o "$work/consumer_pkgconfig" "$source_dir/tests/install/consumer/room_consumer.cpp" \
  $(pkg-config --cflags --libs vidlark castbay) -Wl,-rpath,"$libdir"

echo "== build a host application with find_package"
cmake -S "$source_dir/tests/install/consumer" -B "$work/consumer_cmake" -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$work/consumer_cmake" >/dev/null
# The version files refuse another major version.
mkdir "$work/version_check"
cat > "$work/version_check/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.22)
project(version_check LANGUAGES NONE)
find_package(vidlark 2 QUIET)
find_package(castbay 2 QUIET)
if(vidlark_FOUND OR castbay_FOUND)
  message(FATAL_ERROR "version 1.0.0 accepted for a request of version 2")
endif()
find_package(vidlark 1.0 REQUIRED)
find_package(castbay 1.0 REQUIRED)
CMAKE
cmake -S "$work/version_check" -B "$work/version_check/build" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null ||
  fail "the CMake packages' version check"

for consumer in "$work/consumer_pkgconfig" "$work/consumer_cmake/room_consumer"; do
  linked=$(ldd "$consumer" | grep -E 'lib(vidlark|castbay)' || true)
  if echo "$linked" | grep -v -q "=> $prefix/lib/"; then
    fail "$(basename "$consumer") does not load the libraries from the prefix:"$'\n'"$linked"
  fi
done

echo "== run both against a live stream"
port=$(RTMP_SERVER_OWNER=$$ "$source_dir/scripts/rtmp_server.sh" start "$work/rtmp")
url="rtmp://127.0.0.1:$port/live/consumer"
# Bars with a tone: the player's probe waits for a second stream that a
# video-only room never brings.
ffmpeg -nostdin -hide_banner -loglevel error -re -f lavfi -i smptebars=size=320x240:rate=25 \
  -re -f lavfi -i sine=frequency=1000:sample_rate=44100 \
  -c:v libx264 -preset veryfast -tune zerolatency -g 25 -pix_fmt yuv420p -c:a aac -ac 2 -b:a 128k \
  -f flv "$url" \
  >"$work/feeder.log" 2>&1 &
feeder=$!
sleep 1.5  # nginx sees the stream
for consumer in "$work/consumer_pkgconfig" "$work/consumer_cmake/room_consumer"; do
  echo "-- $(basename "$(dirname "$consumer")")/$(basename "$consumer")"
  if ! timeout 40 "$consumer" "$url"; then
    fail "$(basename "$consumer") received no pictures"
    cat "$work/feeder.log" >&2
  fi
done

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "install and consumers: all checks passed"
