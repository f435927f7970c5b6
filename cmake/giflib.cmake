# giflib for a build that has no package of it to link (the page's module),
# compiled from the Debian source of the version the native programs link
# (tools/debian-source.sh), so that the page's GIFs are theirs byte for byte.
# The library's sources are those giflib's own Makefile names. find_package(GIF)
# then takes this target, as it would take the system's library.
execute_process(COMMAND ${PROJECT_SOURCE_DIR}/tools/debian-source.sh libgif-dev ${PAGECONV_DEBIAN_SOURCES}
  OUTPUT_VARIABLE GIFLIB_SOURCE OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
file(READ ${GIFLIB_SOURCE}/Makefile giflib_makefile)
string(REGEX MATCH "\nSOURCES = ([^\n]*\\\\\n)*[^\n]*" giflib_sources "${giflib_makefile}")
string(REGEX REPLACE "\nSOURCES = |\\\\\n" " " giflib_sources "${giflib_sources}")
separate_arguments(giflib_sources UNIX_COMMAND "${giflib_sources}")
list(TRANSFORM giflib_sources PREPEND ${GIFLIB_SOURCE}/)
enable_language(C)
add_library(gif STATIC ${giflib_sources})
target_include_directories(gif SYSTEM PUBLIC ${GIFLIB_SOURCE})
# Its code is giflib's, compiled as its Makefile compiles it: without this
# project's warnings.
set_target_properties(gif PROPERTIES COMPILE_OPTIONS "")
add_library(GIF::GIF ALIAS gif)
set(GIF_LIBRARY gif)
set(GIF_INCLUDE_DIR ${GIFLIB_SOURCE})
