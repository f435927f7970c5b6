# flipbook's libpng and giflib for a Windows build, cross-built from Debian's
# sources into this build tree by tools/windows-libs.sh (once per version),
# and found there as the system's would be.
string(REGEX MATCH "^[^-]+" windows_arch ${MINGW_TRIPLET})
set(windows_libs ${PROJECT_BINARY_DIR}/libs)
execute_process(COMMAND sh ${PROJECT_SOURCE_DIR}/tools/windows-libs.sh ${windows_arch} ${windows_libs} ${PAGECONV_DEBIAN_SOURCES}
  COMMAND_ERROR_IS_FATAL ANY)
list(APPEND CMAKE_FIND_ROOT_PATH ${windows_libs})
list(APPEND CMAKE_PREFIX_PATH ${windows_libs})
