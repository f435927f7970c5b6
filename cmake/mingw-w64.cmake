# What both Windows toolchains share (i686-w64-mingw32.cmake,
# x86_64-w64-mingw32.cmake set MINGW_TRIPLET and include this): the posix
# thread model's compilers, the libraries of the triplet's root, and
# the static runtimes. Each toolchain names the wine loader of its
# architecture as CMAKE_CROSSCOMPILING_EMULATOR, through which ctest starts
# every test program.
set(CMAKE_C_COMPILER ${MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${MINGW_TRIPLET}-windres)
# The prefixes of CMAKE_PREFIX_PATH (the raster package's for the consumer)
# are roots beside the triplet's, added to any given with
# -DCMAKE_FIND_ROOT_PATH, as flipbook's libpng and giflib are
# (windows_libs.cmake); the build machine's own /usr is never searched.
list(APPEND CMAKE_FIND_ROOT_PATH /usr/${MINGW_TRIPLET} ${CMAKE_PREFIX_PATH})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# The C and C++ runtimes and winpthread linked in, so that a program or the
# DLL needs no DLL beyond Windows' own.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
# zlib too, under flipbook's libpng: the triplet's root also holds its DLL's
# import library, which find_package(ZLIB) would take first.
set(ZLIB_USE_STATIC_LIBS ON)
# GCC for Windows does not align the stack for AVX's 32-byte vectors, yet
# spills them with aligned moves: the assembler makes every such move an
# unaligned one.
set(CMAKE_CXX_FLAGS_INIT "-Wa,-muse-unaligned-vector-move")
# Every processor a supported Windows runs on has SSE2, so the 32-bit build
# takes it for granted as the 64-bit one does: raster's and formats' SSE2
# kernels are built in, and floating point is computed in SSE registers as on
# x86-64, not in the x87's 80 bits. A 32-bit program gets 4 GB of address
# space under a 64-bit Windows, not 2 GB, only when it says it can take
# addresses past 2 GB.
if(MINGW_TRIPLET MATCHES "^i686-")
  string(APPEND CMAKE_C_FLAGS_INIT " -msse2 -mfpmath=sse")
  string(APPEND CMAKE_CXX_FLAGS_INIT " -msse2 -mfpmath=sse")
  string(APPEND CMAKE_EXE_LINKER_FLAGS_INIT " -Wl,--large-address-aware")
endif()
