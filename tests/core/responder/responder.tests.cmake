# The responder's world: start-up load, per-sample update, runway, weather and
# ATIS, lookups and flight plans, over fake X-Plane roots built in a temp folder.
file(GLOB responder_test_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/responder_*_test.cpp)
if(responder_test_sources AND TARGET avrel_core_responder)
  avrel_test(core_responder_test SOURCES ${responder_test_sources} ${CMAKE_CURRENT_SOURCE_DIR}/responder_fixture.cpp
             DEPS avrel_core_responder avrel_common_log avrel_world fmt::fmt)
  target_include_directories(core_responder_test PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  target_compile_definitions(core_responder_test PRIVATE
                             AVREL_DEFAULT_REALDATA="${PROJECT_SOURCE_DIR}/../shared/realdata")
endif()

# atc-replay over the real X-Plane data: parked at Ezeiza, taxiing, a wind
# shift across midnight, then a flight to Aeroparque.
set(responder_realdata "${PROJECT_SOURCE_DIR}/../shared/realdata/xplane")
# The tool's path rather than its target: the tools folder is read after this
# one, and a tree without it must still configure (the check then fails).
if(EXISTS "${PROJECT_SOURCE_DIR}/tools/atc-replay/CMakeLists.txt" AND
   EXISTS "${responder_realdata}/Custom Scenery/scenery_packs.ini")
  add_test(NAME AtcReplay.SaezToSabe
           COMMAND ${CMAKE_COMMAND} -DREPLAY=${CMAKE_BINARY_DIR}/tools/atc-replay/atc-replay
                   -DROOT=${responder_realdata}
                   -DSCRIPT=${PROJECT_SOURCE_DIR}/tools/atc-replay/scripts/saez-to-sabe.replay
                   -DEXPECT=${CMAKE_CURRENT_SOURCE_DIR}/fixtures/saez-to-sabe.expect
                   -P ${CMAKE_CURRENT_SOURCE_DIR}/check_replay.cmake)
endif()
