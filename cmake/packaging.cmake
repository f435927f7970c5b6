# cmake -DSOURCE_DIR=<tree> -DOUT_DIR=<dir> -P packaging.cmake
#
# Builds the Debian packages with dpkg-buildpackage and debian/rules.
# dpkg-buildpackage writes into the parent of the tree it builds, so it
# builds a fresh copy of the sources at OUT_DIR/source: the .debs (with the
# .buildinfo and .changes) land in OUT_DIR, and nothing outside it is
# written. Only what the packages are built from is copied.
foreach(var SOURCE_DIR OUT_DIR)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "packaging.cmake needs -D${var}=...")
  endif()
endforeach()

# What an earlier run left is removed by name, and nothing else: OUT_DIR may
# be any directory.
set(copy ${OUT_DIR}/source)
file(REAL_PATH ${SOURCE_DIR} real_source)
file(REAL_PATH ${copy} real_copy)
string(FIND "${real_source}/" "${real_copy}/" at)
if(at EQUAL 0)
  message(FATAL_ERROR "${copy} would hold the sources themselves; give another OUT_DIR")
endif()
file(GLOB earlier ${OUT_DIR}/*.deb ${OUT_DIR}/*.buildinfo ${OUT_DIR}/*.changes)
file(REMOVE_RECURSE ${copy} ${earlier} ${OUT_DIR}/build.log)
file(MAKE_DIRECTORY ${copy})
file(COPY ${SOURCE_DIR}/CMakeLists.txt ${SOURCE_DIR}/cmake ${SOURCE_DIR}/debian
  ${SOURCE_DIR}/raster ${SOURCE_DIR}/formats ${SOURCE_DIR}/fileio ${SOURCE_DIR}/conversion ${SOURCE_DIR}/pageconv
  ${SOURCE_DIR}/reader ${SOURCE_DIR}/libav ${SOURCE_DIR}/pictures ${SOURCE_DIR}/tone ${SOURCE_DIR}/writers ${SOURCE_DIR}/terminal
  ${SOURCE_DIR}/flipbook
  DESTINATION ${copy})

cmake_host_system_information(RESULT jobs QUERY NUMBER_OF_LOGICAL_CORES)
execute_process(COMMAND dpkg-buildpackage --build=binary --no-sign -J${jobs}
  WORKING_DIRECTORY ${copy}
  OUTPUT_FILE ${OUT_DIR}/build.log ERROR_FILE ${OUT_DIR}/build.log
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  file(READ ${OUT_DIR}/build.log log)
  message(FATAL_ERROR "${log}\ndpkg-buildpackage failed (${result}); the log is ${OUT_DIR}/build.log")
endif()
file(GLOB debs ${OUT_DIR}/*.deb)
list(JOIN debs "\n  " listed)
message(STATUS "Debian packages:\n  ${listed}")
