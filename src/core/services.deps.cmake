# The service assembly at start and its environment and data-source checks:
# speech, phraseology, the session record, the responder and the world data.
list(APPEND avrel_core_deps avrel_core_responder avrel_stt avrel_tts avrel_phraseology avrel_session avrel_world
     avrel_navdata avrel_atc avrel_common_cache avrel_common_text avrel_common_paths avrel_common_log)
# GCC 12 misreads Asio's coroutine-frame allocator as a mismatched new/delete.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/services_core.cpp ${CMAKE_CURRENT_LIST_DIR}/services_factory.cpp
                              PROPERTIES COMPILE_OPTIONS -Wno-mismatched-new-delete)
endif()
