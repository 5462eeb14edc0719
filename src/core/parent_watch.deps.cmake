# The core's tie to the process that started it.
list(APPEND avrel_core_deps avrel_platform_process avrel_common_clock)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/parent_watch.cpp PROPERTIES COMPILE_OPTIONS
                              -Wno-mismatched-new-delete)
endif()
