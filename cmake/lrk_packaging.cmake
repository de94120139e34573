# Debian packages (cpack -G DEB from the build directory), one per install
# component. Dependencies come from dpkg-shlibdeps for what the linker
# sees, plus what is loaded at run time and the linker cannot see.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME live-room-kit)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Live room kit developers <live-room-kit@localhost>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL vidlark castbay development relmint examples)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Our own libraries are found here and left to the explicit dependencies below.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_BINARY_DIR}/lib)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
# A program built against 1.0.0 runs with any later 1.x.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")

set(libvidlark libvidlark${PROJECT_VERSION_MAJOR})
set(libcastbay libcastbay${PROJECT_VERSION_MAJOR})
set(both_libraries "${libvidlark} (= ${PROJECT_VERSION}), ${libcastbay} (= ${PROJECT_VERSION})")
# Qt's platform plugins are only recommended by its GUI library.
set(qt_platform qt6-qpa-plugins)

set(CPACK_DEBIAN_VIDLARK_PACKAGE_NAME ${libvidlark})
set(CPACK_DEBIAN_VIDLARK_PACKAGE_SECTION libs)
# Its FFmpeg libraries, libavfilter (live-edge mode's time-stretched sound)
# among them, come from dpkg-shlibdeps; tests/install/package_test.sh checks.
# The system's trust store, against which rtmps servers are checked.
set(CPACK_DEBIAN_VIDLARK_PACKAGE_DEPENDS "ca-certificates")
set(CPACK_COMPONENT_VIDLARK_DESCRIPTION "live room player library
 vidlark plays a live room's RTMP stream and hands the host application
 bottom-up BGR24 pictures and 16-bit PCM, paced, through callbacks.")

set(CPACK_DEBIAN_CASTBAY_PACKAGE_NAME ${libcastbay})
set(CPACK_DEBIAN_CASTBAY_PACKAGE_SECTION libs)
# The test sources and the app sink (base); V4L2 cameras and PulseAudio
# microphones (good): plugins GStreamer loads by name; the trust store.
set(CPACK_DEBIAN_CASTBAY_PACKAGE_DEPENDS
    "gstreamer1.0-plugins-base, gstreamer1.0-plugins-good, ca-certificates")
set(CPACK_COMPONENT_CASTBAY_DESCRIPTION "live room capture and publishing library
 castbay captures a camera and a microphone, encodes them to H.264 and AAC
 and publishes them as a live room over RTMP, handing every frame back to
 the host application.")

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME live-room-kit-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "${both_libraries}")
set(CPACK_COMPONENT_DEVELOPMENT_DESCRIPTION "live room kit development files
 Headers, pkg-config files (vidlark, castbay) and CMake packages
 (find_package(vidlark), find_package(castbay)) for the vidlark and castbay
 libraries.")

set(CPACK_DEBIAN_RELMINT_PACKAGE_NAME relmint)
# A font with the window's Chinese texts (scripts/install_deps.sh installs the same).
set(CPACK_DEBIAN_RELMINT_PACKAGE_DEPENDS "${qt_platform}, fonts-wqy-microhei")
set(CPACK_COMPONENT_RELMINT_DESCRIPTION "client release manifest builder
 relmint writes a client release manifest (version_config.xml) with every
 file's size and MD5; a Qt window, or headless with --build.")

set(CPACK_DEBIAN_EXAMPLES_PACKAGE_NAME live-room-kit-examples)
set(CPACK_DEBIAN_EXAMPLES_PACKAGE_DEPENDS "${both_libraries}, ${qt_platform}")
set(CPACK_COMPONENT_EXAMPLES_DESCRIPTION "live room kit example hosts
 host_room, watch_room and room_window in /usr/libexec/live-room-kit: a host
 application's side of castbay and vidlark, on the command line and in a
 window.")

include(CPack)
