# Cross-builds the tool for 32-bit ARM Linux with hardware floating point
# (Debian's armhf, Raspberry Pi OS's 32-bit system), run here under
# qemu-arm-static.
set(PIXFETCH_CROSS_TRIPLET arm-linux-gnueabihf)
set(CMAKE_SYSTEM_PROCESSOR armv7l)
set(PIXFETCH_QEMU arm)
set(PIXFETCH_DEBIAN_ARCHITECTURE armhf)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)

# GCC notes at each std::vector of a small struct that GCC 7.1 changed how
# 32-bit ARM passes such an argument; nothing here links code an older GCC
# built, so the note says nothing to this build and only crowds its log.
set(CMAKE_CXX_FLAGS_INIT -Wno-psabi)
