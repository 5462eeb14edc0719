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
  target_compile_definitions(core_responder_radio_call_test PRIVATE
                             AVREL_SADF_ROOT="${CMAKE_CURRENT_SOURCE_DIR}/fixtures/sadf-xplane"
                             AVREL_DEFAULT_REALDATA="${PROJECT_SOURCE_DIR}/../shared/realdata")
endif()
