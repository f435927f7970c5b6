# The --frames parser as a library of its own, with no dependency: flipbook
# links it, and so does its fuzz target, which builds without flipbook.
include_guard(GLOBAL)
add_library(flipbook_frame_range STATIC ${CMAKE_CURRENT_LIST_DIR}/frame_range.cpp)
target_include_directories(flipbook_frame_range PUBLIC ${CMAKE_CURRENT_LIST_DIR})
