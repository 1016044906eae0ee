# Builds the Debian package of this build with cpack into WORK (emptied
# first) and checks it: its file list with owners and modes, its control
# fields, that the files are the project's own (the manual pages, the README
# and the changelog compressed without name or time stamp), that both pages
# render without a warning where groff is installed, that the pixfetch
# unpacked from it with "dpkg -x" prints the usage text with exit code 0, and
# that the pixfetch-sim beside it names itself in its usage text and replays
# a trace of tests/traces/ to that pixfetch.
# The release's one version agrees everywhere: the package's Version, the
# changelog's newest entry, both manual pages' title lines, pixfetch-sim
# --version and the trace's program line, which also names the commit the
# build recorded (BUILD_INFO, the build's common/build_info.cpp).
# And the package is reproducible: with SOURCE_DATE_EPOCH set (to the
# changelog's newest date, as scripts/package sets it) every time in it is
# that moment, its ar archive's members are root's with mode 644, and a
# second package made a while later from the same build, under another
# umask and time zone, is the same, byte for byte.
# A cross build's package is for ARCH (else dpkg's own architecture), and its
# unpacked programs run under EMULATOR (the command's words between spaces).
# Skips, saying why, without dpkg-deb, dpkg-shlibdeps or
# dpkg-parsechangelog, or in a sanitized build.
# Usage: cmake -DCPACK=cpack-release -DCONFIG=CPackConfig.cmake -DWORK=dir
#              -DVERSION=x.y.z -DSOURCE_DIR=dir -DBUILD_INFO=file
#              -DSANITIZED=bool [-DARCH=arm64 -DEMULATOR=command]
#              -P check_deb.cmake
cmake_minimum_required(VERSION 3.25)

set(maintainer
    "PixFetch maintainers <maintainers@users.noreply.c-seed-577ad5db.example>")

if(SANITIZED)
  message(STATUS "package_deb skipped: this build is sanitized; the package holds "
                 "the release build's program (run the test in build/, or scripts/package)")
  return()
endif()
foreach(tool dpkg dpkg-deb dpkg-shlibdeps dpkg-parsechangelog gzip)
  string(MAKE_C_IDENTIFIER ${tool} name)
  find_program(${name} ${tool})
  if(NOT ${name})
    message(STATUS "package_deb skipped: ${tool} not found (install dpkg-dev)")
    return()
  endif()
endforeach()

include(${CMAKE_CURRENT_LIST_DIR}/run.cmake)

file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
if(ARCH)
  set(arch "${ARCH}")
else()
  run(${dpkg} --print-architecture)
  string(STRIP "${out}" arch)
endif()
separate_arguments(emulator UNIX_COMMAND "${EMULATOR}")
run(${dpkg_parsechangelog} -l "${SOURCE_DIR}/packaging/debian/changelog" -STimestamp)
string(STRIP "${out}" epoch)
# string(TIMESTAMP) takes its time from SOURCE_DATE_EPOCH too.
set(ENV{SOURCE_DATE_EPOCH} "${epoch}")
string(TIMESTAMP epoch_time "%Y-%m-%d %H:%M" UTC)
run("${CPACK}" -G DEB --config "${CONFIG}" -B "${WORK}")
set(deb "${WORK}/pixfetch_${VERSION}_${arch}.deb")
if(NOT EXISTS "${deb}")
  file(GLOB made "${WORK}/*.deb")
  message(FATAL_ERROR "no ${deb}; cpack made: ${made}")
endif()

# The file list: what lands where, owned by root, with the usual modes, and
# every time the moment of SOURCE_DATE_EPOCH.
run(${CMAKE_COMMAND} -E env TZ=UTC ${dpkg_deb} --contents "${deb}")
string(REGEX REPLACE "\n$" "" out "${out}")
string(REPLACE "\n" ";" lines "${out}")
set(listed "")
foreach(line IN LISTS lines)
  if(NOT line MATCHES "^([-dlrwx]+) ([^ ]+) +[0-9]+ ([0-9-]+ [0-9:]+) (.+)$")
    message(FATAL_ERROR "unexpected line in the file list: ${line}")
  endif()
  list(APPEND listed "${CMAKE_MATCH_1} ${CMAKE_MATCH_2} ${CMAKE_MATCH_4}")
  if(NOT CMAKE_MATCH_3 STREQUAL epoch_time)
    message(FATAL_ERROR "${CMAKE_MATCH_4} is dated ${CMAKE_MATCH_3}, "
                        "not SOURCE_DATE_EPOCH's ${epoch_time}")
  endif()
endforeach()

# The ar archive's members, in dpkg's order, each root's with mode 644
# (CPack gives them the modes the umask leaves the files it writes).
run(${CMAKE_COMMAND} -E tar tvf "${deb}")
string(REGEX MATCHALL "[^\n]+" members "${out}")
set(names "")
foreach(member IN LISTS members)
  if(NOT member MATCHES "^-rw-r--r-- +[0-9]+ +0 +0 +[0-9]+ .* ([^ ]+)$")
    message(FATAL_ERROR "the package's member is not root's with mode 644: ${member}")
  endif()
  list(APPEND names "${CMAKE_MATCH_1}")
endforeach()
if(NOT names STREQUAL "debian-binary;control.tar.gz;data.tar.gz")
  message(FATAL_ERROR "the package's members are ${names}")
endif()

# Made again a while later (the times of a package made without
# SOURCE_DATE_EPOCH would differ), under umask 077 and a time zone 14 hours
# east of UTC: the same bytes.
execute_process(COMMAND ${CMAKE_COMMAND} -E sleep 1.1)
run_in(XST-14 077 "${CPACK}" -G DEB --config "${CONFIG}" -B "${WORK}/again")
same_file("${WORK}/again/pixfetch_${VERSION}_${arch}.deb" "${deb}")
set(dir "drwxr-xr-x root/root")
set(file "-rw-r--r-- root/root")
set(expected
    "${dir} ./usr/"
    "${dir} ./usr/bin/"
    "-rwxr-xr-x root/root ./usr/bin/pixfetch"
    "-rwxr-xr-x root/root ./usr/bin/pixfetch-sim"
    "${dir} ./usr/share/"
    "${dir} ./usr/share/bash-completion/"
    "${dir} ./usr/share/bash-completion/completions/"
    "${file} ./usr/share/bash-completion/completions/pixfetch"
    "${dir} ./usr/share/doc/"
    "${dir} ./usr/share/doc/pixfetch/"
    "${file} ./usr/share/doc/pixfetch/README.md.gz"
    "${file} ./usr/share/doc/pixfetch/changelog.gz"
    "${file} ./usr/share/doc/pixfetch/copyright"
    "${dir} ./usr/share/man/"
    "${dir} ./usr/share/man/man1/"
    "${file} ./usr/share/man/man1/pixfetch-sim.1.gz"
    "${file} ./usr/share/man/man1/pixfetch.1.gz")
if(NOT listed STREQUAL expected)
  string(REPLACE ";" "\n  " listed_text "${listed}")
  string(REPLACE ";" "\n  " expected_text "${expected}")
  message(FATAL_ERROR "file list differs:\n  ${listed_text}\nexpected:\n  ${expected_text}")
endif()

# Unpack it as dpkg would.
set(root "${WORK}/root")
run(${dpkg_deb} -x "${deb}" "${root}")

# The control fields; Depends is what dpkg-shlibdeps finds for the programs
# now, so a list written by hand or a sanitizer library would show.
function(field name)
  run(${dpkg_deb} --field "${deb}" ${name})
  string(REGEX REPLACE "\n$" "" out "${out}")
  set(${name} "${out}" PARENT_SCOPE)
endfunction()
foreach(name Package Version Architecture Section Maintainer Depends Description)
  field(${name})
endforeach()
foreach(pair "Package;pixfetch" "Version;${VERSION}" "Architecture;${arch}"
             "Section;utils" "Maintainer;${maintainer}")
  list(GET pair 0 name)
  list(GET pair 1 value)
  if(NOT "${${name}}" STREQUAL "${value}")
    message(FATAL_ERROR "${name} is \"${${name}}\", expected \"${value}\"")
  endif()
endforeach()

file(MAKE_DIRECTORY "${WORK}/shlibdeps/debian")
file(WRITE "${WORK}/shlibdeps/debian/control" "Source: pixfetch\n\nPackage: pixfetch\nArchitecture: any\n")
execute_process(COMMAND ${dpkg_shlibdeps} -O "-e${root}/usr/bin/pixfetch"
                        "-e${root}/usr/bin/pixfetch-sim"
                WORKING_DIRECTORY "${WORK}/shlibdeps"
                RESULT_VARIABLE rc OUTPUT_VARIABLE shlibs ERROR_VARIABLE err)
if(NOT rc EQUAL 0 OR NOT shlibs MATCHES "shlibs:Depends=([^\n]+)")
  message(FATAL_ERROR "dpkg-shlibdeps on the unpacked program failed (${rc}):\n${shlibs}${err}")
endif()
set(computed "${CMAKE_MATCH_1}")
if(NOT Depends STREQUAL computed OR NOT Depends MATCHES "^libc6 ")
  message(FATAL_ERROR "Depends is \"${Depends}\", dpkg-shlibdeps finds \"${computed}\"")
endif()

# The description: a synopsis line under 80 characters that does not start
# with the package's name, then one paragraph, every line indented.
string(REPLACE "\n" ";" description_lines "${Description}")
list(POP_FRONT description_lines synopsis)
string(LENGTH "${synopsis}" synopsis_length)
list(LENGTH description_lines long_lines)
if(synopsis_length EQUAL 0 OR synopsis_length GREATER_EQUAL 80
   OR synopsis MATCHES "^[Pp]ix[Ff]etch" OR long_lines EQUAL 0)
  message(FATAL_ERROR "Description is not a synopsis and a paragraph:\n${Description}")
endif()
foreach(line IN LISTS description_lines)
  string(LENGTH "${line}" length)
  if(NOT line MATCHES "^ [^ ]" OR line MATCHES "^ \\.$" OR length GREATER 80)
    message(FATAL_ERROR "Description line is not one paragraph's line: \"${line}\"")
  endif()
endforeach()

# The files are the project's own; the gzip ones decompress to their source
# (a manual page with the version in its title line) and carry no file name
# and no time stamp (no flags, time 0).
set(doc "${root}/usr/share/doc/pixfetch")
same_file("${root}/usr/share/bash-completion/completions/pixfetch"
          "${SOURCE_DIR}/completions/pixfetch.bash")
# A manual page as it is installed: its source with the version in its
# title line.
foreach(page pixfetch pixfetch-sim)
  file(READ "${SOURCE_DIR}/docs/${page}.1" text)
  string(TOUPPER "${page}" title_name)
  set(title ".TH ${title_name} 1 \"\" \"PixFetch\" \"User Commands\"\n")
  string(FIND "${text}" "${title}" at)
  if(NOT at EQUAL 0)
    message(FATAL_ERROR "docs/${page}.1 does not begin with ${title}")
  endif()
  string(LENGTH "${title}" title_length)
  string(SUBSTRING "${text}" ${title_length} -1 rest)
  file(WRITE "${WORK}/${page}.1"
       ".TH ${title_name} 1 \"\" \"PixFetch ${VERSION}\" \"User Commands\"\n${rest}")
endforeach()
foreach(pair "${root}/usr/share/man/man1/pixfetch.1.gz;${WORK}/pixfetch.1"
             "${root}/usr/share/man/man1/pixfetch-sim.1.gz;${WORK}/pixfetch-sim.1"
             "${doc}/README.md.gz;${SOURCE_DIR}/README.md"
             "${doc}/changelog.gz;${SOURCE_DIR}/packaging/debian/changelog")
  list(GET pair 0 packaged)
  list(GET pair 1 source)
  file(READ "${packaged}" header LIMIT 8 HEX)
  if(NOT header STREQUAL "1f8b080000000000")
    message(FATAL_ERROR "${packaged}: not gzip without name and time stamp (header ${header})")
  endif()
  execute_process(COMMAND ${gzip} -dc "${packaged}" OUTPUT_FILE "${packaged}.plain"
                  RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "gzip -dc ${packaged} failed (${rc})")
  endif()
  same_file("${packaged}.plain" "${source}")
endforeach()
# Both manual pages render without a warning, where groff is installed.
find_program(groff groff)
if(groff)
  foreach(page pixfetch pixfetch-sim)
    execute_process(COMMAND ${groff} -k -man -Tutf8 -ww -z
                            "${root}/usr/share/man/man1/${page}.1.gz.plain"
                    RESULT_VARIABLE rc ERROR_VARIABLE warnings)
    if(NOT rc EQUAL 0 OR NOT warnings STREQUAL "")
      message(FATAL_ERROR "groff does not render ${page}.1 cleanly (${rc}):\n${warnings}")
    endif()
  endforeach()
endif()
file(STRINGS "${doc}/changelog.gz.plain" changelog_head LIMIT_COUNT 1)
if(NOT changelog_head MATCHES "^pixfetch \\(${VERSION}\\) ")
  message(FATAL_ERROR "the changelog's newest entry is not version ${VERSION}: ${changelog_head}")
endif()

# The copyright file: machine-readable, the holder and, indented, every
# line of the licence's text.
file(READ "${doc}/copyright" copyright)
set(copyright "\n${copyright}")
file(STRINGS "${SOURCE_DIR}/LICENSE" licence_lines)
list(FILTER licence_lines EXCLUDE REGEX "^(MIT License|Copyright \\(c\\) .*|)$")
list(TRANSFORM licence_lines PREPEND " ")
foreach(line "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/"
             "Files: *" "Copyright: 2026 The PixFetch developers" "License: Expat"
             ${licence_lines})
  string(FIND "${copyright}" "\n${line}\n" at)
  if(at LESS 0)
    message(FATAL_ERROR "copyright lacks the line \"${line}\":${copyright}")
  endif()
endforeach()

# The unpacked program runs: no arguments prints the usage text, exit code
# 0. No port may be reached, so every port names a device that is not there.
set(ports "")
foreach(n 1 2 3 4 5)
  list(APPEND ports "PIXFETCH_COM${n}=${WORK}/no-such-device")
endforeach()
execute_process(COMMAND ${CMAKE_COMMAND} -E env ${ports} LC_ALL=C.UTF-8
                        ${emulator} "${root}/usr/bin/pixfetch"
                RESULT_VARIABLE rc OUTPUT_VARIABLE usage ERROR_VARIABLE err)
if(NOT rc EQUAL 0 OR NOT usage MATCHES "Usage: pixfetch \\[switch\\] command option")
  message(FATAL_ERROR "the packaged pixfetch did not print its usage (exit ${rc}):\n${usage}${err}")
endif()

# Its trace names the version and the commit the build recorded.
file(STRINGS "${BUILD_INFO}" commit_line REGEX "build_commit")
if(NOT commit_line MATCHES "return \"([^\"]+)\"")
  message(FATAL_ERROR "${BUILD_INFO} names no commit")
endif()
set(commit "${CMAKE_MATCH_1}")
execute_process(COMMAND ${CMAKE_COMMAND} -E env ${ports} LC_ALL=C.UTF-8
                        ${emulator} "${root}/usr/bin/pixfetch" "-T${WORK}/usage-trace.txt"
                RESULT_VARIABLE rc OUTPUT_QUIET)
file(STRINGS "${WORK}/usage-trace.txt" program_line REGEX " app program ")
set(expected "app program name=pixfetch version=${VERSION} platform=linux build=${commit}")
if(NOT rc EQUAL 0 OR NOT program_line MATCHES "^[0-9.]+ ${expected}$")
  message(FATAL_ERROR "the packaged pixfetch's trace says \"${program_line}\" (exit ${rc}), "
                      "expected \"${expected}\"")
endif()

# The unpacked simulator names itself as installed, and plays the camera of
# a recorded run to the unpacked pixfetch, every frame as recorded.
execute_process(COMMAND ${emulator} "${root}/usr/bin/pixfetch-sim" --help
                RESULT_VARIABLE rc OUTPUT_VARIABLE help ERROR_VARIABLE err)
if(NOT rc EQUAL 0 OR NOT help MATCHES "^usage: pixfetch-sim ")
  message(FATAL_ERROR "the packaged pixfetch-sim did not print its usage (exit ${rc}):\n${help}${err}")
endif()
execute_process(COMMAND ${emulator} "${root}/usr/bin/pixfetch-sim" --version
                RESULT_VARIABLE rc OUTPUT_VARIABLE version ERROR_VARIABLE err)
if(NOT rc EQUAL 0 OR NOT version STREQUAL "pixfetch-sim ${VERSION}\n")
  message(FATAL_ERROR "pixfetch-sim --version says (exit ${rc}): ${version}${err}")
endif()
file(MAKE_DIRECTORY "${WORK}/replay")
execute_process(COMMAND ${CMAKE_COMMAND} -E env ${ports} LC_ALL=C.UTF-8
                        ${emulator} "${root}/usr/bin/pixfetch-sim"
                        --replay "${SOURCE_DIR}/tests/traces/getall-jpeg.txt"
                        -- ${emulator} "${root}/usr/bin/pixfetch" getall -J
                WORKING_DIRECTORY "${WORK}/replay"
                RESULT_VARIABLE rc OUTPUT_VARIABLE replay_out ERROR_VARIABLE replay_err)
if(NOT rc EQUAL 0 OR NOT replay_err MATCHES "^replay: [0-9]+ host frames matched\n$")
  message(FATAL_ERROR "the packaged programs did not replay a trace (exit ${rc}):\n${replay_out}${replay_err}")
endif()
message(STATUS "package_deb: ${deb} checked")
