# The flags of the programs the release files ship (PIXFETCH_RELEASE, set by
# the presets package and package-windows), included after project():
#   - no path of the machine that built them: in the debug information, and
#     so in the build ID the linker derives from it, and in __FILE__, the
#     checkout's path becomes "." and the build folder's "build". GCC tries
#     the maps from the last one given to the first, so the build folder's,
#     which may lie inside the checkout, comes last. Where a symbolic link
#     leads to the build folder, the compiler names its working folder (the
#     build folder, DW_AT_comp_dir) by its real path, which gets a map of
#     its own;
#   - on Linux, Debian's hardening flags as dpkg-buildflags gives them
#     (hardening=+all) for the architecture the build is for (a cross
#     build's toolchain file names it), without its own map of the folder
#     it is run in.

set(release_folder_maps -ffile-prefix-map=${PROJECT_SOURCE_DIR}=.
                        -ffile-prefix-map=${PROJECT_BINARY_DIR}=build)
file(REAL_PATH "${PROJECT_BINARY_DIR}" real_binary_dir)
if(NOT real_binary_dir STREQUAL PROJECT_BINARY_DIR)
  list(APPEND release_folder_maps -ffile-prefix-map=${real_binary_dir}=build)
endif()

if(NOT WIN32)
  find_program(PIXFETCH_DPKG_BUILDFLAGS dpkg-buildflags)
  if(NOT PIXFETCH_DPKG_BUILDFLAGS)
    message(FATAL_ERROR "PIXFETCH_RELEASE needs dpkg-buildflags (install dpkg-dev)")
  endif()
  set(host_arch "")
  if(PIXFETCH_DEBIAN_ARCHITECTURE)
    set(host_arch DEB_HOST_ARCH=${PIXFETCH_DEBIAN_ARCHITECTURE})
  endif()
  foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
    execute_process(
      COMMAND ${CMAKE_COMMAND} -E env
              "DEB_BUILD_MAINT_OPTIONS=hardening=+all reproducible=-fixfilepath,-fixdebugpath"
              ${host_arch} ${PIXFETCH_DPKG_BUILDFLAGS} --get ${kind}
      RESULT_VARIABLE rc OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "dpkg-buildflags --get ${kind} failed (${rc})")
    endif()
    separate_arguments(${kind} UNIX_COMMAND "${flags}")
  endforeach()
  add_compile_options(${CPPFLAGS} ${CXXFLAGS})
  add_link_options(${LDFLAGS})
endif()
add_compile_options(${release_folder_maps})
