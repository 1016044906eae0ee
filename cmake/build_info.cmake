# Writes the program's build information, its version and the commit it is
# built from, into OUTPUT from TEMPLATE (common/build_info.cpp.in), at every
# build. OUTPUT is rewritten only when what it says changes, so that a
# build at the same commit compiles nothing again.
# The commit, in this order:
#   - a source archive made by "git archive": cmake/archive_commit, which git
#     filled in with the archived commit (export-subst in .gitattributes);
#   - a git checkout whose top is SOURCE_DIR: HEAD's short hash, with
#     "-dirty" when a tracked file differs from it;
#   - "unknown" otherwise.
# Usage: cmake -DSOURCE_DIR=dir -DTEMPLATE=file -DOUTPUT=file -DVERSION=x.y.z
#              -P build_info.cmake
cmake_minimum_required(VERSION 3.25)

set(COMMIT unknown)
file(STRINGS "${SOURCE_DIR}/cmake/archive_commit" archived LIMIT_COUNT 1)
if(archived MATCHES "^[0-9a-f]+$")
  set(COMMIT "${archived}")
else()
  find_program(GIT git)
  if(GIT)
    execute_process(COMMAND "${GIT}" -C "${SOURCE_DIR}" rev-parse --show-toplevel
                    RESULT_VARIABLE rc OUTPUT_VARIABLE top ERROR_QUIET
                    OUTPUT_STRIP_TRAILING_WHITESPACE)
    file(REAL_PATH "${SOURCE_DIR}" source_dir)
    if(rc EQUAL 0)
      file(REAL_PATH "${top}" top)
    endif()
    # Only the project's own checkout: sources unpacked inside another
    # repository are not at its commit.
    if(rc EQUAL 0 AND top STREQUAL source_dir)
      execute_process(COMMAND "${GIT}" -C "${SOURCE_DIR}" rev-parse --short=7 HEAD
                      RESULT_VARIABLE rc OUTPUT_VARIABLE head ERROR_QUIET
                      OUTPUT_STRIP_TRAILING_WHITESPACE)
      # --no-optional-locks: a build never takes the index's lock from a
      # git command the user runs meanwhile.
      execute_process(COMMAND "${GIT}" --no-optional-locks -C "${SOURCE_DIR}" status
                              --porcelain --untracked-files=no
                      RESULT_VARIABLE status_rc OUTPUT_VARIABLE changes ERROR_QUIET)
      if(rc EQUAL 0 AND status_rc EQUAL 0 AND head MATCHES "^[0-9a-f]+$")
        set(COMMIT "${head}")
        if(NOT changes STREQUAL "")
          string(APPEND COMMIT "-dirty")
        endif()
      endif()
    endif()
  endif()
endif()
configure_file("${TEMPLATE}" "${OUTPUT}" @ONLY)
