# Understanding and answering one transmission: the normaliser, the intent
# rules and the language models, the controller, the session record.
list(APPEND avrel_core_deps avrel_llm avrel_stt avrel_session avrel_core_responder avrel_audio avrel_tts)
list(APPEND avrel_core_private_deps avrel_common_json avrel_common_numeric fmt::fmt)
# GCC 12 misreads Asio's coroutine-frame allocator as a mismatched new/delete.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  set_source_files_properties(
    ${CMAKE_CURRENT_LIST_DIR}/understand.cpp ${CMAKE_CURRENT_LIST_DIR}/interpret.cpp
    ${CMAKE_CURRENT_LIST_DIR}/understand_speak.cpp
    PROPERTIES COMPILE_OPTIONS -Wno-mismatched-new-delete)
endif()
