# Writes the Debian package's copyright file (machine-readable format) from
# the licence, so that the licence text lives in LICENSE alone.
# Usage: cmake -DLICENSE=path -DOUTPUT=path -P debian_copyright.cmake
cmake_minimum_required(VERSION 3.25)
file(STRINGS "${LICENSE}" lines)
set(holder "")
set(body "")
set(in_body FALSE)
foreach(line IN LISTS lines)
  if(line MATCHES "^Copyright \\(c\\) (.+)$")
    set(holder "${CMAKE_MATCH_1}")
    set(in_body TRUE)
  elseif(in_body)
    # Continuation lines of a field start with a space; an empty line of
    # the text is written as " .".
    if(line STREQUAL "")
      string(APPEND body " .\n")
    else()
      string(APPEND body " ${line}\n")
    endif()
  endif()
endforeach()
if(holder STREQUAL "" OR body STREQUAL "")
  message(FATAL_ERROR "${LICENSE} has no \"Copyright (c)\" line followed by the licence text")
endif()
# The text after the holder line begins with its empty separating line.
string(REGEX REPLACE "^ \\.\n" "" body "${body}")

file(WRITE "${OUTPUT}"
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: PixFetch
Upstream-Contact: ${CONTACT}

Files: *
Copyright: ${holder}
License: Expat
${body}")
