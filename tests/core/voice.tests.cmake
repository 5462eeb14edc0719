# core_voice_test: the voice path wired for real: the WAV-file microphone, the
# OpenAI base address, the radio player behind the session's radio, the
# per-sample forwarding to the controller and one radio turn through the
# assembled services, over the San Fernando fixture and scripted speech.
file(GLOB core_voice_test_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/voice_*_test.cpp)
if(core_voice_test_sources AND NOT TARGET core_voice_test)
  avrel_test(core_voice_test SOURCES ${core_voice_test_sources}
             DEPS avrel_core avrel_audio avrel_ipc avrel_phraseology avrel_common_log avrel_common_clock)
  target_compile_definitions(core_voice_test PRIVATE
                             AVREL_VOICE_SADF_ROOT="${CMAKE_CURRENT_LIST_DIR}/responder/fixtures/sadf-xplane"
                             AVREL_VOICE_PHRASES="${PROJECT_SOURCE_DIR}/data/assets/phraseology")
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(core_voice_test PRIVATE -Wno-mismatched-new-delete)
  endif()
endif()
