# Install rules shared by the two shared libraries: the versioned library,
# its one public header, a pkg-config file and a CMake package, all of them
# relocatable (each finds the prefix from where it was installed).
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# Components, one Debian package each (cmake/lrk_packaging.cmake).
set(LRK_DEV_COMPONENT development)

# lrk_install_library(TARGET HEADER_DIR DESCRIPTION): TARGET is both the
# library's name and its package's; HEADER_DIR holds the public header folder
# named TARGET. The runtime files go to component TARGET, everything a
# build needs to component development.
function(lrk_install_library target header_dir description)
  set_target_properties(${target} PROPERTIES
    VERSION ${PROJECT_VERSION}
    SOVERSION ${PROJECT_VERSION_MAJOR})
  target_include_directories(${target} INTERFACE
    $<BUILD_INTERFACE:${header_dir}>
    $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)

  install(TARGETS ${target} EXPORT ${target}-targets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
      COMPONENT ${target}
      NAMELINK_COMPONENT ${LRK_DEV_COMPONENT})
  install(DIRECTORY ${header_dir}/${target}
    DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
    COMPONENT ${LRK_DEV_COMPONENT})

  set(package_dir ${CMAKE_INSTALL_LIBDIR}/cmake/${target})
  install(EXPORT ${target}-targets
    NAMESPACE ${target}::
    DESTINATION ${package_dir}
    COMPONENT ${LRK_DEV_COMPONENT})
  set(LRK_PACKAGE ${target})
  configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/package-config.cmake.in
    ${CMAKE_CURRENT_BINARY_DIR}/${target}-config.cmake
    INSTALL_DESTINATION ${package_dir})
  write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/${target}-config-version.cmake
    VERSION ${PROJECT_VERSION}
    COMPATIBILITY SameMajorVersion)
  install(FILES
      ${CMAKE_CURRENT_BINARY_DIR}/${target}-config.cmake
      ${CMAKE_CURRENT_BINARY_DIR}/${target}-config-version.cmake
    DESTINATION ${package_dir}
    COMPONENT ${LRK_DEV_COMPONENT})

  # pkg-config: the prefix is found from the .pc file's own directory.
  # FFmpeg and GStreamer are linked into the shared library only, and no
  # static library is installed, so the file names no private requirement.
  set(pc_dir ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
  file(RELATIVE_PATH LRK_PC_PREFIX /prefix/${pc_dir} /prefix)
  string(REGEX REPLACE "/$" "" LRK_PC_PREFIX "${LRK_PC_PREFIX}")
  set(LRK_PC_NAME ${target})
  set(LRK_PC_DESCRIPTION "${description}")
  configure_file(${PROJECT_SOURCE_DIR}/cmake/library.pc.in
    ${CMAKE_CURRENT_BINARY_DIR}/${target}.pc @ONLY)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/${target}.pc
    DESTINATION ${pc_dir}
    COMPONENT ${LRK_DEV_COMPONENT})
endfunction()

# The run-time search path of an installed program in DESTINATION that
# links our shared libraries: relative, so the prefix can move.
function(lrk_install_rpath target destination)
  file(RELATIVE_PATH to_libdir /prefix/${destination} /prefix/${CMAKE_INSTALL_LIBDIR})
  set_target_properties(${target} PROPERTIES INSTALL_RPATH "$ORIGIN/${to_libdir}")
endfunction()
