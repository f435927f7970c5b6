# Cross build for 32-bit Windows with Debian's mingw-w64 (g++-mingw-w64-i686-posix);
# the programs and tests run under wine.
#   cmake -S . -B build/windows/win32 --toolchain cmake/i686-w64-mingw32.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)
set(MINGW_TRIPLET i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
