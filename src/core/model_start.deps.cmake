# The start-up choice of language models: the clients, their warm-ups and the
# local second model.
list(APPEND avrel_core_deps avrel_llm avrel_audio avrel_common_credentials avrel_common_secret avrel_common_log)
# GCC 12 misreads Asio's coroutine-frame allocator as a mismatched new/delete.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/model_start.cpp PROPERTIES COMPILE_OPTIONS
                              -Wno-mismatched-new-delete)
endif()
