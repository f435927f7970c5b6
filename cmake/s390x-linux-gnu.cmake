# Cross build for s390x, a big-endian processor, with Debian's
# g++-s390x-linux-gnu; the programs and tests run under qemu-user.
#   cmake -S . -B build/bigendian --toolchain cmake/s390x-linux-gnu.cmake
# Every file word is little-endian and every other build runs on a
# little-endian machine: this is where a byte-order slip shows.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(CMAKE_C_COMPILER s390x-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER s390x-linux-gnu-g++)
set(CMAKE_FIND_ROOT_PATH /usr/s390x-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# ctest, and GoogleTest's discovery at build time, start every test program
# through this; the end-to-end tests start pageconv through it as well
# (PAGECONV_WRAPPER).
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-s390x -L /usr/s390x-linux-gnu)
