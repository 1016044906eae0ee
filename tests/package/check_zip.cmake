# Builds the Windows zip of this build with cpack into WORK (emptied first)
# and checks it: its file list (one folder named after the zip holding
# pixfetch.exe, README.txt and LICENSE.txt), that the program is a Windows
# executable, and that the two texts are the README and the licence with
# CR LF line ends.
# And the zip is reproducible: made with SOURCE_DATE_EPOCH set, in a time
# zone 14 hours east of UTC and under umask 002, an entry's DOS date and time
# are that moment in UTC, and a second zip made in a zone 12 hours west of
# UTC and under umask 077 is the same, byte for byte.
# Usage: cmake -DCPACK=cpack-release -DCONFIG=CPackConfig.cmake -DWORK=dir
#              -DVERSION=x.y -DSOURCE_DIR=dir -P check_zip.cmake
cmake_minimum_required(VERSION 3.25)

include(${CMAKE_CURRENT_LIST_DIR}/run.cmake)

file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
# The last seconds of a leap day: in a zone east of UTC another day and
# month already.
set(ENV{SOURCE_DATE_EPOCH} 1709251198)
run_in(XST-14 002 "${CPACK}" -G ZIP --config "${CONFIG}" -B "${WORK}")
set(name "pixfetch-${VERSION}-win64")
set(zip "${WORK}/${name}.zip")
if(NOT EXISTS "${zip}")
  file(GLOB made "${WORK}/*.zip")
  message(FATAL_ERROR "no ${zip}; cpack made: ${made}")
endif()

# The first entry's DOS time and date (little-endian, at offset 10 of its
# local header): SOURCE_DATE_EPOCH in UTC, the seconds halved.
string(TIMESTAMP moment "%Y;%m;%d;%H;%M;%S" UTC)
list(GET moment 0 year)
list(GET moment 1 month)
list(GET moment 2 day)
list(GET moment 3 hour)
list(GET moment 4 minute)
list(GET moment 5 second)
math(EXPR expected "(${hour} << 11 | ${minute} << 5 | ${second} / 2)
                    | ((${year} - 1980) << 9 | ${month} << 5 | ${day}) << 16"
     OUTPUT_FORMAT HEXADECIMAL)
file(READ "${zip}" stamp OFFSET 10 LIMIT 4 HEX)
string(REGEX REPLACE "(..)(..)(..)(..)" "0x\\4\\3\\2\\1" stamp "${stamp}")
math(EXPR stamp "${stamp}" OUTPUT_FORMAT HEXADECIMAL)
if(NOT stamp STREQUAL expected)
  message(FATAL_ERROR "the zip's first entry is dated ${stamp} (DOS date and time), "
                      "not SOURCE_DATE_EPOCH's ${expected} in UTC")
endif()

# Made again on the other side of the globe, under another umask: the same
# bytes.
run_in(YST+12 077 "${CPACK}" -G ZIP --config "${CONFIG}" -B "${WORK}/again")
same_file("${WORK}/again/${name}.zip" "${zip}")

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
