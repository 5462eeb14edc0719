# The speaking roles: voice settings, the synthesis chain and its caches,
# streamed synthesis and the ATIS sentences.
list(APPEND avrel_core_deps avrel_tts avrel_audio avrel_usage avrel_phraseology avrel_common_log)
# GCC 12 misreads Asio's coroutine-frame allocator as a mismatched new/delete.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  set_source_files_properties(
    ${CMAKE_CURRENT_LIST_DIR}/pipeline_speak.cpp ${CMAKE_CURRENT_LIST_DIR}/pipeline_stream.cpp
    ${CMAKE_CURRENT_LIST_DIR}/atis_speak.cpp
    PROPERTIES COMPILE_OPTIONS -Wno-mismatched-new-delete)
endif()
