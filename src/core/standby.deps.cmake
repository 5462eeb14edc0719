# The turn under the standby rule, its short calls, the outage watch and the
# waiting instruction: the radio, the voice pipeline, the responder and the
# session record.
list(APPEND avrel_core_deps avrel_audio avrel_session avrel_core_responder avrel_common_clock avrel_common_log)
# GCC 12 misreads Asio's coroutine-frame allocator as a mismatched new/delete.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  foreach(standby_source standby_turn.cpp standby_calls.cpp standby_wait.cpp)
    if(EXISTS ${CMAKE_CURRENT_LIST_DIR}/${standby_source})
      set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/${standby_source} PROPERTIES COMPILE_OPTIONS
                                  -Wno-mismatched-new-delete)
    endif()
  endforeach()
endif()
