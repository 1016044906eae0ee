# run(command...): runs a command in WORK; stops the check with the command's
# output when it fails, else leaves its standard output in `out`.
function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out
                  ERROR_VARIABLE err WORKING_DIRECTORY "${WORK}")
  if(NOT rc EQUAL 0)
    string(REPLACE ";" " " command "${ARGN}")
    message(FATAL_ERROR "${command} failed (${rc}):\n${out}${err}")
  endif()
  set(out "${out}" PARENT_SCOPE)
endfunction()

# run_in(tz umask command...): run() with TZ set to tz (a POSIX time zone:
# XST-14 is 14 hours east of UTC) and under the umask umask, as a package
# made on another machine would be.
function(run_in tz umask)
  run(${CMAKE_COMMAND} -E env TZ=${tz} sh -c "umask ${umask} && exec \"$@\"" sh ${ARGN})
  set(out "${out}" PARENT_SCOPE)
endfunction()

# same_file(packaged source): stops the check unless the two files hold the
# same bytes.
function(same_file packaged source)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files "${source}" "${packaged}"
                  RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${packaged} differs from ${source}")
  endif()
endfunction()
