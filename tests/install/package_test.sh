#!/usr/bin/env bash
# Builds the Debian packages from the build directory with CPack and checks
# each one's files and dependencies with dpkg-deb: the libraries' run-time
# packages, their development package, relmint and the examples, each
# depending on what it really needs at run time (including the plugins,
# fonts and sibling packages that no linker sees) and on nothing it does not.
#
#   package_test.sh BUILD_DIR
set -euo pipefail
# The pattern lists are split on blanks and must not be taken for file names.
set -f
build=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

cpack --config "$build/CPackConfig.cmake" -B "$work" >"$work/cpack.log" 2>&1 || {
  cat "$work/cpack.log" >&2
  exit 1
}

version=1.0.0
ffmpeg='^libavcodec[0-9]+ ^libavformat[0-9]+ ^libavutil[0-9]+ ^libswscale[0-9]+ ^libswresample[0-9]+'
# No spaces inside a pattern: the lists below are split on blanks.
both_libraries="^libvidlark1[[:blank:]]\(=[[:blank:]]$version\)$ ^libcastbay1[[:blank:]]\(=[[:blank:]]$version\)$"
qt_platform='^qt6-qpa-plugins$'

# Per package: dependencies that must be there and ones that must not (each
# an extended regular expression matched against one whole Depends entry),
# and every file and link it holds.
declare -A needs forbids files
# libavfilter: the player's time-stretched sound in live-edge mode.
# libgnutls and the trust store: rtmps servers are checked.
tls='^libgnutls30 ^ca-certificates$'
needs[libvidlark1]="$ffmpeg ^libavfilter[0-9]+ ^libyuv0 ^libc6 ^libstdc\+\+6 $tls"
forbids[libvidlark1]='^libqt6 ^qt6- gstreamer ^fonts- ^libpulse'
files[libvidlark1]="usr/lib/libvidlark.so.1 -> libvidlark.so.1.0.0
usr/lib/libvidlark.so.1.0.0"

needs[libcastbay1]="$ffmpeg ^libyuv0 $tls ^libgstreamer1\.0-0 ^libgstreamer-plugins-base1\.0-0 ^gstreamer1\.0-plugins-base$ ^gstreamer1\.0-plugins-good$"
forbids[libcastbay1]='^libqt6 ^qt6- ^fonts- ^libvidlark ^libavfilter'
files[libcastbay1]="usr/lib/libcastbay.so.1 -> libcastbay.so.1.0.0
usr/lib/libcastbay.so.1.0.0"

needs[live-room-kit-dev]="$both_libraries"
forbids[live-room-kit-dev]='^libav ^libqt6 ^qt6- gstreamer'
files[live-room-kit-dev]="usr/include/castbay/live_av_capture.h
usr/include/vidlark/live_player.h
usr/lib/cmake/castbay/castbay-config-version.cmake
usr/lib/cmake/castbay/castbay-config.cmake
usr/lib/cmake/castbay/castbay-targets-BUILD.cmake
usr/lib/cmake/castbay/castbay-targets.cmake
usr/lib/cmake/vidlark/vidlark-config-version.cmake
usr/lib/cmake/vidlark/vidlark-config.cmake
usr/lib/cmake/vidlark/vidlark-targets-BUILD.cmake
usr/lib/cmake/vidlark/vidlark-targets.cmake
usr/lib/libcastbay.so -> libcastbay.so.1
usr/lib/libvidlark.so -> libvidlark.so.1
usr/lib/pkgconfig/castbay.pc
usr/lib/pkgconfig/vidlark.pc"

needs[relmint]="^libqt6core6 ^libqt6gui6 ^libqt6widgets6 $qt_platform ^fonts-wqy-microhei$"
forbids[relmint]='^libav ^libsw gstreamer ^libvidlark ^libcastbay'
files[relmint]="usr/bin/relmint
usr/share/applications/relmint.desktop
usr/share/icons/hicolor/32x32/apps/relmint.png"

needs[live-room-kit-examples]="$both_libraries $qt_platform ^libqt6widgets6 ^libpulse0 ^libswscale[0-9]+"
forbids[live-room-kit-examples]='^fonts-'
files[live-room-kit-examples]="usr/libexec/live-room-kit/host_room
usr/libexec/live-room-kit/room_window
usr/libexec/live-room-kit/watch_room"

for package in libvidlark1 libcastbay1 live-room-kit-dev relmint live-room-kit-examples; do
  deb=$(find "$work" -maxdepth 1 -name "${package}_${version}_*.deb")
  if [ -z "$deb" ]; then
    fail "$package: no package ${package}_${version}_*.deb"
    continue
  fi
  echo "== $package"
  depends=$(dpkg-deb -f "$deb" Depends | sed 's/, /\n/g')
  echo "Depends: $(echo "$depends" | paste -sd' ')"
  # Here-strings, not pipes: grep -q leaves early and, under pipefail, the
  # writer's SIGPIPE would read as a missing dependency.
  for need in ${needs[$package]}; do
    grep -q -E -e "$need" <<<"$depends" || fail "$package: no dependency matching $need"
  done
  for forbidden in ${forbids[$package]}; do
    if grep -E -e "$forbidden" <<<"$depends"; then fail "$package: depends on the above"; fi
  done
  # Files and links, directories left out; the build type names one CMake file.
  contents=$(dpkg-deb -c "$deb" | grep -v '/$' | sed -E 's/^([^ ]+ +){5}\.\///; s/-targets-[a-z]+\.cmake$/-targets-BUILD.cmake/' | sort)
  if [ "$contents" != "${files[$package]}" ]; then
    fail "$package: its files differ from the expected list:"
    diff <(echo "${files[$package]}") <(echo "$contents") >&2 || true
  fi
done

# The library packages tell dpkg-shlibdeps which package a linking program needs.
for library in vidlark castbay; do
  deb=$(find "$work" -maxdepth 1 -name "lib${library}1_${version}_*.deb")
  [ -n "$deb" ] || continue
  shlibs=$(dpkg-deb -I "$deb" shlibs 2>/dev/null || true)
  [ "$shlibs" = "lib$library 1 lib${library}1 (>= $version)" ] || fail "lib${library}1's shlibs file is '$shlibs'"
done

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "Debian packages: all checks passed"
