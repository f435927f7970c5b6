# What makes pageconv.exe and flipbook.exe Windows programs of their own:
# each gets an icon (pageconv.ico, the sample's first frame), an application
# manifest (program.manifest.in) and version information (program.rc.in),
# all from the project's version and the licence's copyright line, compiled
# by the toolchain's windres. Included by the top level once the programs
# are declared.
enable_language(RC)
file(STRINGS ${PROJECT_SOURCE_DIR}/LICENSE COPYRIGHT LIMIT_COUNT 1 REGEX "^Copyright ")
set(ICON ${CMAKE_CURRENT_LIST_DIR}/pageconv.ico)

# What Explorer's Properties say each program is.
set(pageconv_DESCRIPTION "pageconv: converts page files to frame files")
set(flipbook_DESCRIPTION "flipbook: sees, makes and checks page files and frame files")

foreach(PROGRAM pageconv flipbook)
  if(NOT TARGET ${PROGRAM})
    continue()
  endif()
  set(DESCRIPTION ${${PROGRAM}_DESCRIPTION})
  set(MANIFEST ${PROJECT_BINARY_DIR}/windows/${PROGRAM}.manifest)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/program.manifest.in ${MANIFEST} @ONLY)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/program.rc.in ${PROJECT_BINARY_DIR}/windows/${PROGRAM}.rc @ONLY)
  target_sources(${PROGRAM} PRIVATE ${PROJECT_BINARY_DIR}/windows/${PROGRAM}.rc)
  # windres reads the icon and the manifest when it compiles the script.
  set_source_files_properties(${PROJECT_BINARY_DIR}/windows/${PROGRAM}.rc PROPERTIES OBJECT_DEPENDS "${ICON};${MANIFEST}")
endforeach()
