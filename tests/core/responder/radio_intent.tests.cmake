# The intercom word rules (their own library), and the radio calls made for the
# pilot with the aerodrome situation, over the fixture San Fernando and the real
# X-Plane data.
if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/radio_intent_test.cpp AND TARGET avrel_core_responder_radio_intent)
  avrel_test(core_responder_radio_intent_test SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/radio_intent_test.cpp
             DEPS avrel_core_responder_radio_intent)
endif()
if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/radio_call_test.cpp AND TARGET avrel_core_responder)
  avrel_test(core_responder_radio_call_test SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/radio_call_test.cpp
             ${CMAKE_CURRENT_SOURCE_DIR}/responder_fixture.cpp
             DEPS avrel_core_responder avrel_phraseology avrel_common_json avrel_common_log fmt::fmt)
  target_include_directories(core_responder_radio_call_test PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  avrel_test_paths(core_responder_radio_call_test
                   AVREL_SADF_ROOT "${PROJECT_SOURCE_DIR}/tests/core/responder/fixtures/sadf-xplane"
                   AVREL_REALDATA_DIR "${PROJECT_SOURCE_DIR}/../shared/realdata")
endif()

# The instructor's calls end to end in text (atc-replay `recognise`,
# `situation`, `relay`) at the fixture aerodrome San Fernando, both languages.
if(EXISTS "${PROJECT_SOURCE_DIR}/tools/atc-replay/CMakeLists.txt")
  foreach(relay_replay IN ITEMS "SadfRelay|sadf-relay|" "SadfRelaySpanish|sadf-relay-es|--spanish")
    string(REPLACE "|" ";" relay_parts "${relay_replay}")
    list(GET relay_parts 0 relay_name)
    list(GET relay_parts 1 relay_script)
    list(GET relay_parts 2 relay_args)
    add_test(NAME AtcReplay.${relay_name}
             COMMAND ${CMAKE_COMMAND} -DREPLAY=${CMAKE_BINARY_DIR}/tools/atc-replay/atc-replay
                     -DROOT=${CMAKE_CURRENT_SOURCE_DIR}/fixtures/sadf-xplane
                     -DSCRIPT=${PROJECT_SOURCE_DIR}/tools/atc-replay/scripts/${relay_script}.replay
                     -DEXPECT=${CMAKE_CURRENT_SOURCE_DIR}/fixtures/${relay_script}.expect
                     "-DARGS=${relay_args}"
                     -P ${CMAKE_CURRENT_SOURCE_DIR}/check_replay.cmake)
    avrel_test_schedule(AtcReplay.${relay_name})
  endforeach()
endif()
