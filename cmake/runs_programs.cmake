# runs_programs(target program…): target runs these programs of the build,
# so they are built before it. With Ninja only its link waits for them: a
# target-level dependency would hold back every compile of target too, and
# the suite's longest compiles would queue behind flipbook's.
function(runs_programs target)
  foreach(program ${ARGN})
    if(CMAKE_GENERATOR MATCHES "Ninja")
      set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS $<TARGET_FILE:${program}>)
    else()
      add_dependencies(${target} ${program})
    endif()
  endforeach()
endfunction()
