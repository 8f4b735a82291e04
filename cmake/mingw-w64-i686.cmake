# Cross build for 32-bit Windows: the shipped program. This kernel cannot run
# 32-bit code itself; its tests run the programs under 32-bit Wine through
# qemu-i386 (tools/wine-run --win32), named in tests/CMakeLists.txt.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)
set(NX_MINGW_TRIPLE i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
