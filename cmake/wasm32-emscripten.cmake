# WebAssembly through Debian's emscripten (the page, and raster's and
# formats' suites run under node):
#   cmake -S . -B build/web --toolchain cmake/wasm32-emscripten.cmake
# ctest, and GoogleTest's discovery at build time, start every test through
# node. This emscripten's module loads its .wasm with fetch() wherever there
# is one, and node's takes no file name: node is kept to its file reads.
find_program(NODE_JS_EXECUTABLE NAMES nodejs node REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${NODE_JS_EXECUTABLE} --no-experimental-fetch)
include(/usr/share/emscripten/cmake/Modules/Platform/Emscripten.cmake)
# Every object of the build uses WebAssembly SIMD: raster's and formats'
# simd128 kernels are chosen where the compiler has it (__wasm_simd128__).
# Exceptions are caught, so that memory running out ends where the native
# builds end it (std::bad_alloc), and GoogleTest reports a throw as a failure.
set(CMAKE_CXX_FLAGS_INIT "-msimd128 -fexceptions")
set(CMAKE_C_FLAGS_INIT "-msimd128")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-fexceptions")
# emcc's JavaScript optimizer, run by node at link time, takes its modules
# (acorn) where Debian keeps them.
set(CMAKE_CXX_LINKER_LAUNCHER ${CMAKE_COMMAND} -E env NODE_PATH=/usr/share/nodejs)
set(CMAKE_C_LINKER_LAUNCHER ${CMAKE_COMMAND} -E env NODE_PATH=/usr/share/nodejs)
