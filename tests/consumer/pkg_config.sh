#!/bin/sh
# pkg_config.sh PC_DIR WORK_DIR: builds main.cpp (with linkage_posix.cpp) beside this script through
# the raster.pc in PC_DIR, as a user would without CMake, and runs it:
#   - against the shared library, as C++23: the flags must not pin C++20;
#   - against the static library, picked with -Wl,-Bstatic.
# CXX, CXXFLAGS and LDFLAGS are the compiler and its flags (a sanitizer
# build's library needs its runtime).
set -eu
pc_dir=$1 work=$2
here=$(dirname "$0")
CXX=${CXX:-c++}
export PKG_CONFIG_PATH="$pc_dir"
cflags=$(pkg-config --cflags raster)
libs=$(pkg-config --libs raster)
libdir=$(pkg-config --variable=libdir raster)
mkdir -p "$work"

$CXX ${CXXFLAGS:-} -std=c++23 -DCONSUMER_AFTER_CXX20 "$here/main.cpp" "$here/linkage_posix.cpp" $cflags $libs -Wl,-rpath,"$libdir" \
  ${LDFLAGS:-} -o "$work/consumer_pc_shared"
"$work/consumer_pc_shared" shared "$libdir"

$CXX ${CXXFLAGS:-} "$here/main.cpp" "$here/linkage_posix.cpp" $cflags -Wl,-Bstatic $libs -Wl,-Bdynamic ${LDFLAGS:-} -o "$work/consumer_pc_static"
"$work/consumer_pc_static" static
