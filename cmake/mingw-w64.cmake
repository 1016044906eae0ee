# Cross-builds the tool for 64-bit Windows with the mingw-w64 compilers.
# The posix-threads variant is used because the test framework needs
# std::thread and std::mutex; everything is linked statically, so that the
# programs run without any DLL beyond the system's own. The linker writes no
# time stamp into a program's header (--no-insert-timestamp: the field is
# 0), so that a program built again from the same sources is the same bytes.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(PIXFETCH_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${PIXFETCH_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${PIXFETCH_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${PIXFETCH_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${PIXFETCH_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -Wl,--no-insert-timestamp")
