# Installs the build in BUILD_DIR into PREFIX (emptied first) and checks what
# landed there: PROGRAM in bin (and, when RUN_PROGRAM is true, that it runs
# and prints its usage text with exit code 0), the manual page in
# share/man/man1 equal to MAN_SOURCE (the page as the build writes it) and
# naming version VERSION in its title line, the bash completion in
# share/bash-completion/completions equal to COMPLETION_SOURCE when that is
# given, and that groff renders the page without a warning where groff is
# installed.
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}"
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmake --install failed (${rc}):\n${out}")
endif()

set(program "${PREFIX}/bin/${PROGRAM}")
set(page "${PREFIX}/share/man/man1/pixfetch.1")
foreach(path "${program}" "${page}")
  if(NOT EXISTS "${path}")
    message(FATAL_ERROR "not installed: ${path}\ninstall said:\n${out}")
  endif()
endforeach()

function(same_as_source source installed)
  execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files "${source}" "${installed}"
                  RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${installed} differs from ${source} (or is missing)")
  endif()
endfunction()
same_as_source("${MAN_SOURCE}" "${page}")
file(STRINGS "${page}" title LIMIT_COUNT 1)
if(NOT title STREQUAL ".TH PIXFETCH 1 \"\" \"PixFetch ${VERSION}\" \"User Commands\"")
  message(FATAL_ERROR "${page}: the title line does not name version ${VERSION}: ${title}")
endif()
if(COMPLETION_SOURCE)
  same_as_source("${COMPLETION_SOURCE}" "${PREFIX}/share/bash-completion/completions/pixfetch")
endif()

if(RUN_PROGRAM)
  # The usage text opens no port; port 1 still names no device, so that no
  # run can reach a real serial line.
  execute_process(COMMAND "${CMAKE_COMMAND}" -E env "PIXFETCH_COM1=${PREFIX}/no-such-device"
                          "${program}"
                  RESULT_VARIABLE rc OUTPUT_VARIABLE usage)
  if(NOT rc EQUAL 0 OR NOT usage MATCHES "Usage: pixfetch")
    message(FATAL_ERROR "the installed program did not print its usage (exit ${rc}):\n${usage}")
  endif()
endif()

find_program(GROFF groff)
if(GROFF)
  # -k: the page is UTF-8, read through preconv as man does it.
  execute_process(COMMAND "${GROFF}" -k -man -Tutf8 -ww -z "${page}"
                  RESULT_VARIABLE rc ERROR_VARIABLE warnings)
  if(NOT rc EQUAL 0 OR NOT warnings STREQUAL "")
    message(FATAL_ERROR "groff does not render ${page} cleanly (${rc}):\n${warnings}")
  endif()
else()
  message(STATUS "groff not found: the page's rendering is not checked")
endif()
