# Builds the Windows zip of this build with cpack into WORK (emptied first)
# and checks it: its file list (one folder named after the zip holding
# pixfetch.exe, README.txt and LICENSE.txt), that the program is a Windows
# executable, and that the two texts are the README and the licence with
# CR LF line ends.
# Usage: cmake -DCPACK=cpack -DCONFIG=CPackConfig.cmake -DWORK=dir
#              -DVERSION=x.y -DSOURCE_DIR=dir -P check_zip.cmake
cmake_minimum_required(VERSION 3.25)

include(${CMAKE_CURRENT_LIST_DIR}/run.cmake)

file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
run("${CPACK}" -G ZIP --config "${CONFIG}" -B "${WORK}")
set(name "pixfetch-${VERSION}-win64")
set(zip "${WORK}/${name}.zip")
if(NOT EXISTS "${zip}")
  file(GLOB made "${WORK}/*.zip")
  message(FATAL_ERROR "no ${zip}; cpack made: ${made}")
endif()

run(${CMAKE_COMMAND} -E tar tf "${zip}")
string(REGEX REPLACE "\n$" "" out "${out}")
string(REPLACE "\n" ";" listed "${out}")
list(SORT listed)
set(expected "${name}/LICENSE.txt" "${name}/README.txt" "${name}/pixfetch.exe")
if(NOT listed STREQUAL expected)
  message(FATAL_ERROR "zip holds ${listed}, expected ${expected}")
endif()

file(MAKE_DIRECTORY "${WORK}/unpacked")
execute_process(COMMAND ${CMAKE_COMMAND} -E tar xf "${zip}"
                WORKING_DIRECTORY "${WORK}/unpacked" RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "unpacking ${zip} failed (${rc})")
endif()
set(unpacked "${WORK}/unpacked/${name}")

file(READ "${unpacked}/pixfetch.exe" magic LIMIT 2 HEX)
if(NOT magic STREQUAL "4d5a")
  message(FATAL_ERROR "pixfetch.exe does not start with MZ (${magic})")
endif()

# The expected texts are written here with CR LF line ends and compared
# byte for byte (file(READ) drops carriage returns, so it cannot compare them).
foreach(pair "README.txt;README.md" "LICENSE.txt;LICENSE")
  list(GET pair 0 packaged)
  list(GET pair 1 source)
  file(READ "${SOURCE_DIR}/${source}" plain)
  string(REPLACE "\n" "\r\n" plain "${plain}")
  file(WRITE "${WORK}/expected-${packaged}" "${plain}")
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files "${WORK}/expected-${packaged}"
                          "${unpacked}/${packaged}"
                  RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${packaged} is not ${source} with CR LF line ends")
  endif()
endforeach()
message(STATUS "package_zip: ${zip} checked")
