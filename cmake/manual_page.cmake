# Writes a manual page as it is installed: the page of docs/ with the
# project's version in its title line, whose source names the program's
# suite alone ("PixFetch") so that it never holds a stale number.
# Usage: cmake -DINPUT=page -DOUTPUT=page -DVERSION=x.y.z -P manual_page.cmake
cmake_minimum_required(VERSION 3.25)
file(READ "${INPUT}" page)
string(REGEX MATCH "^\\.TH [^\n]*\n" title "${page}")
if(NOT title MATCHES "^\\.TH [A-Z-]+ 1 \"\" \"PixFetch\" \"User Commands\"\n$")
  message(FATAL_ERROR "${INPUT}: the first line is not "
                      ".TH NAME 1 \"\" \"PixFetch\" \"User Commands\": ${title}")
endif()
string(REPLACE "\"PixFetch\"" "\"PixFetch ${VERSION}\"" versioned "${title}")
string(LENGTH "${title}" title_length)
string(SUBSTRING "${page}" ${title_length} -1 rest)
file(WRITE "${OUTPUT}" "${versioned}${rest}")
