# GoogleTest for a cross build: built from the sources that Debian's
# googletest package ships, since the host's installed libraries are for the
# host. Provides the same imported names as find_package(GTest), so the
# tests' CMake files need not know which build they are in.
set(PIXFETCH_GTEST_SOURCE /usr/src/googletest CACHE PATH
    "GoogleTest sources to build the test framework from")
if(NOT EXISTS ${PIXFETCH_GTEST_SOURCE}/CMakeLists.txt)
  message(FATAL_ERROR "No GoogleTest sources at ${PIXFETCH_GTEST_SOURCE} "
                      "(install Debian's googletest package)")
endif()

set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
add_subdirectory(${PIXFETCH_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest
                 EXCLUDE_FROM_ALL)

# The framework is built with its own flags, not with the project's warnings.
foreach(target gtest gtest_main gmock gmock_main)
  set_property(TARGET ${target} PROPERTY COMPILE_OPTIONS "")
endforeach()

# The sources of some releases name their targets GTest::... themselves.
foreach(target gtest gtest_main gmock gmock_main)
  if(NOT TARGET GTest::${target})
    add_library(GTest::${target} ALIAS ${target})
  endif()
endforeach()
