# core_render_test: rendering of answers with their follow-on clauses, the
# station introduction and the already-advised form; the expected relayed
# calls, the traffic proximity filter (checked against GeographicLib's
# GeodSolve when installed) and the AI usage entries.
file(GLOB core_render_test_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/render_turn_test.cpp
     ${CMAKE_CURRENT_SOURCE_DIR}/turn_lists_test.cpp)
if(core_render_test_sources)
  avrel_test(core_render_test SOURCES ${core_render_test_sources} DEPS avrel_core avrel_common_log)
endif()
