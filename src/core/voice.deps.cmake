# The voice path's wiring: the microphone (PortAudio, or a WAV file played as
# a device), the radio player behind the session's radio, the OpenAI base
# address, the per-sample forwarding to the responder and the voice turn.
list(APPEND avrel_core_deps avrel_audio avrel_platform_audio_device avrel_core_responder avrel_common_log)
# GCC 12 misreads Asio's coroutine-frame allocator as a mismatched new/delete.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  file(GLOB voice_coroutine_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/voice_pipeline*.cpp)
  set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/voice_radio.cpp ${voice_coroutine_sources}
                              PROPERTIES COMPILE_OPTIONS -Wno-mismatched-new-delete)
endif()
