# The picture libraries a cross build links, cross-built from Debian's
# sources into this build tree by tools/windows-libs.sh (once per version),
# and found there as the system's would be: for Windows flipbook's libpng,
# giflib, libjpeg-turbo, libwebp and libtiff; for the page (emscripten) its
# libtiff.
if(EMSCRIPTEN)
  set(cross_arch wasm32)
else()
  string(REGEX MATCH "^[^-]+" cross_arch ${MINGW_TRIPLET})
endif()
set(cross_libs ${PROJECT_BINARY_DIR}/libs)
execute_process(COMMAND sh ${PROJECT_SOURCE_DIR}/tools/windows-libs.sh ${cross_arch} ${cross_libs} ${PAGECONV_DEBIAN_SOURCES}
  COMMAND_ERROR_IS_FATAL ANY)
list(APPEND CMAKE_FIND_ROOT_PATH ${cross_libs})
list(APPEND CMAKE_PREFIX_PATH ${cross_libs})
# pkg-config (libwebp's and libwebpdemux's files) reads the prefix's files
# alone, never the build machine's.
set(ENV{PKG_CONFIG_LIBDIR} ${cross_libs}/lib/pkgconfig)
# libtiff is static here, and CMake's find module does not know what it
# calls: TIFF::TIFF links libjpeg and zlib after it, wherever it is found.
find_package(ZLIB REQUIRED)
find_package(JPEG REQUIRED)
find_package(TIFF REQUIRED)
set_property(TARGET TIFF::TIFF APPEND PROPERTY INTERFACE_LINK_LIBRARIES JPEG::JPEG ZLIB::ZLIB)
