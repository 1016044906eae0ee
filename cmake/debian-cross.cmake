# What the two ARM toolchains share: Debian's cross compilers for a GNU
# triplet, the target's libraries from its multiarch packages (installed
# beside the host's, in /usr/lib/TRIPLET, so no separate root is searched),
# and qemu-user-static as the emulator that runs the target's programs on
# this machine (test discovery, ctest, and every program the tests start).
# The file that includes this one sets PIXFETCH_CROSS_TRIPLET,
# CMAKE_SYSTEM_PROCESSOR, PIXFETCH_QEMU (qemu's name for the CPU) and
# PIXFETCH_DEBIAN_ARCHITECTURE (Debian's, which the package is built for).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${PIXFETCH_CROSS_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${PIXFETCH_CROSS_TRIPLET}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${PIXFETCH_CROSS_TRIPLET})

# Programs (gzip, dpkg tools) are the host's; libraries and packages are the
# target's, which the multiarch folders hold.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)

set(CMAKE_CROSSCOMPILING_EMULATOR qemu-${PIXFETCH_QEMU}-static)
