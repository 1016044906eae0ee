# Cross-builds the tool for 64-bit ARM Linux (Debian's arm64: a Raspberry Pi
# 3, 4 or 5 with a 64-bit system), run here under qemu-aarch64-static.
set(PIXFETCH_CROSS_TRIPLET aarch64-linux-gnu)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(PIXFETCH_QEMU aarch64)
set(PIXFETCH_DEBIAN_ARCHITECTURE arm64)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
