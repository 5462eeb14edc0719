# The instructor making radio calls for the pilot, end to end in text
# (atc-replay `radio`): the calls, the controller's own calls inside the
# exchange, its limits in time and the hand-back at San Fernando, words the rules leave to the
# language model there, and the taxi call read back with real
# taxiways at Seattle and Ezeiza over the real X-Plane data.
if(EXISTS "${PROJECT_SOURCE_DIR}/tools/atc-replay/CMakeLists.txt")
  set(pilot_calls_realdata "${PROJECT_SOURCE_DIR}/../shared/realdata/xplane")
  set(pilot_calls_replays
      "SadfPilotRelay|${CMAKE_CURRENT_SOURCE_DIR}/fixtures/sadf-xplane|sadf-pilot-relay|"
      "SadfPilotRelaySpanish|${CMAKE_CURRENT_SOURCE_DIR}/fixtures/sadf-xplane|sadf-pilot-relay-es|--spanish"
      "SadfPilotCalls|${PROJECT_SOURCE_DIR}/tests/fixtures/xplane-sadf|sadf-pilot-calls|"
      "SadfPilotCallsSpanish|${PROJECT_SOURCE_DIR}/tests/fixtures/xplane-sadf|sadf-pilot-calls-es|--spanish"
      "SadfPilotExchange|${PROJECT_SOURCE_DIR}/tests/fixtures/xplane-sadf|sadf-pilot-exchange|")
  if(EXISTS "${pilot_calls_realdata}/Custom Scenery/scenery_packs.ini")
    list(APPEND pilot_calls_replays
         "KseaPilotCalls|${pilot_calls_realdata}|ksea-pilot-calls|"
         "SaezPilotCallsSpanish|${pilot_calls_realdata}|saez-pilot-calls-es|--spanish")
  endif()
  foreach(pilot_calls_replay IN LISTS pilot_calls_replays)
    string(REPLACE "|" ";" pilot_calls_parts "${pilot_calls_replay}")
    list(GET pilot_calls_parts 0 pilot_calls_name)
    list(GET pilot_calls_parts 1 pilot_calls_root)
    list(GET pilot_calls_parts 2 pilot_calls_script)
    list(GET pilot_calls_parts 3 pilot_calls_args)
    add_test(NAME AtcReplay.${pilot_calls_name}
             COMMAND ${CMAKE_COMMAND} -DREPLAY=${CMAKE_BINARY_DIR}/tools/atc-replay/atc-replay
                     "-DROOT=${pilot_calls_root}"
                     -DSCRIPT=${PROJECT_SOURCE_DIR}/tools/atc-replay/scripts/${pilot_calls_script}.replay
                     -DEXPECT=${CMAKE_CURRENT_SOURCE_DIR}/fixtures/${pilot_calls_script}.expect
                     "-DARGS=${pilot_calls_args} --instructor ${PROJECT_SOURCE_DIR}/data/assets/instructor"
                     -P ${CMAKE_CURRENT_SOURCE_DIR}/check_replay.cmake)
    avrel_test_schedule(AtcReplay.${pilot_calls_name})
  endforeach()
endif()
