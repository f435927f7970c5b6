# The one way a module adds its tests:
#   add_module_test(name SOURCES … LIBS … [CPU_SWEEP] [LABELS label…]
#                   [SUITE_LABELS Suite=label…])
# builds a GoogleTest executable and registers its cases with ctest. With
# CPU_SWEEP the cases run once under each level RASTER_CPU can ask for
# (their results must not depend on the fast path the dispatch picks),
# labelled cpu-LEVEL; a
# level the processor lacks runs as the best it has, so on a machine without
# AVX-512 the cases labelled cpu-avx512 run the kernels of the best level it
# has, and the AVX-512 kernels are not run at all (make test prints which
# levels the machine has).
# Where raster has no x86 kernels (PAGECONV_X86_KERNELS) every level is the
# portable one, and only that one runs.
# Every case is labelled with its module's name (raster, formats, ...), the
# folder above its tests/; LABELS label every case, SUITE_LABELS the cases of
# one GoogleTest suite:
# the stages pick their cases by label (ctest -L), so that a case added to or
# renamed in a suite is run where its suite is. Each label L also names a
# target, tests-L, that builds the executables of its cases.
if(PAGECONV_X86_KERNELS)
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
  cmake_parse_arguments(ARG "CPU_SWEEP" "" "SOURCES;LIBS;LABELS;SUITE_LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest_main)
  cmake_path(GET CMAKE_CURRENT_SOURCE_DIR PARENT_PATH module)
  cmake_path(GET module FILENAME module)
  list(APPEND ARG_LABELS ${module})
  if(ARG_CPU_SWEEP)
    set(levels ${RASTER_CPU_LEVELS})
  else()
    set(levels none)
  endif()
  # The cases in groups of one label set: one per suite labelled, then the rest.
  set(groups)
  set(others)
  foreach(pair ${ARG_SUITE_LABELS})
    string(REPLACE "=" ";" pair ${pair})
    list(GET pair 0 suite)
    list(GET pair 1 label)
    list(APPEND groups "${suite}.*=${label}")
    list(APPEND others "${suite}.*")
  endforeach()
  if(others)
    list(JOIN others ":" others)
    list(APPEND groups "-${others}=")
  else()
    set(groups "*=")
  endif()
  set(index 0)
  foreach(level ${levels})
    foreach(group ${groups})
      string(REPLACE "=" ";" group ${group})
      list(GET group 0 filter)
      list(GET group 1 labels)
      list(APPEND labels ${ARG_LABELS})
      set(properties)
      set(suffix)
      if(NOT level STREQUAL none)
        list(APPEND labels cpu-${level})
        set(properties ENVIRONMENT "RASTER_CPU=${level}")
        set(suffix ".${level}")
      endif()
      math(EXPR index "${index} + 1")
      set(cases ${name}_CASES_${index})
      gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 DISCOVERY_MODE ${DISCOVERY_MODE} TEST_FILTER ${filter}
        TEST_SUFFIX "${suffix}" TEST_LIST ${cases} PROPERTIES ${properties})
      # The labels are set once the cases are known, by a file ctest reads
      # after GoogleTest's: its script takes no list for a property.
      set(label_file ${CMAKE_CURRENT_BINARY_DIR}/${cases}_labels.cmake)
      file(WRITE ${label_file} "foreach(case IN LISTS ${cases})\n  set_tests_properties(\${case} PROPERTIES LABELS \"${labels}\")\nendforeach()\n")
      set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${label_file})
      foreach(label ${labels})
        if(NOT TARGET tests-${label})
          add_custom_target(tests-${label})
        endif()
        add_dependencies(tests-${label} ${name})
      endforeach()
    endforeach()
  endforeach()
endfunction()
