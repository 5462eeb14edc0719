# The controller's world and what it follows: the aerodrome controller, the
# navigation data, weather stores, phraseology regions, the re-entry-checked
# lock and activity lines (audio), and the radio directory beside it.
list(APPEND avrel_core_responder_deps avrel_atc avrel_navdata avrel_llm avrel_audio avrel_common_log)
list(APPEND avrel_core_responder_private_deps avrel_world avrel_phraseology avrel_common_numeric avrel_common_clock)
if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/directory/CMakeLists.txt)
  list(APPEND avrel_core_responder_deps avrel_core_responder_directory)
endif()
