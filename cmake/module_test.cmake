# The one way a module adds its tests:
#   add_module_test(name SOURCES … LIBS … [CPU_SWEEP])
# builds a GoogleTest executable and registers its cases with ctest. With
# CPU_SWEEP the cases run once under each level RASTER_CPU can ask for
# (their results must not depend on the fast path the dispatch picks); a
# level the processor lacks runs as the best it has, so on a machine without
# AVX-512 the cases labelled cpu-avx512 run the kernels of the best level it
# has, and the AVX-512 kernels are not run at all (make test prints which
# levels the machine has).
# Off x86-64 every level is the portable one, and only that one runs.
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
  set(RASTER_CPU_LEVELS portable sse2 avx2 avx512)
else()
  set(RASTER_CPU_LEVELS portable)
endif()

# A Windows build lists its cases when ctest runs them, under wine, so that
# building needs no wine (nor a machine that can run 32-bit programs).
if(WIN32)
  set(DISCOVERY_MODE PRE_TEST)
else()
  set(DISCOVERY_MODE POST_BUILD)
endif()

function(add_module_test name)
  cmake_parse_arguments(ARG "CPU_SWEEP" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest_main)
  if(NOT ARG_CPU_SWEEP)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 DISCOVERY_MODE ${DISCOVERY_MODE})
    return()
  endif()
  foreach(level ${RASTER_CPU_LEVELS})
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 DISCOVERY_MODE ${DISCOVERY_MODE} TEST_SUFFIX ".${level}"
      PROPERTIES ENVIRONMENT "RASTER_CPU=${level}" LABELS "cpu-${level}")
  endforeach()
endfunction()
