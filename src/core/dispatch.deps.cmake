# The session's dispatch roles: setting changes, push-to-talk, the sample
# worker, the snapshot lines and the trace switch.
list(APPEND avrel_core_deps avrel_common_clock avrel_common_numeric avrel_common_log avrel_ipc)
# GCC 12 misreads Asio's coroutine-frame allocator as a mismatched new/delete.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/ptt.cpp PROPERTIES COMPILE_OPTIONS -Wno-mismatched-new-delete)
endif()
