# The pilot steering the core's instructor by voice, end to end in text
# (atc-replay `steer`) at the fixture aerodrome San Fernando, both languages.
if(EXISTS "${PROJECT_SOURCE_DIR}/tools/atc-replay/CMakeLists.txt")
  foreach(steer_replay IN ITEMS "SadfSteer|sadf-steer|" "SadfSteerSpanish|sadf-steer-es|--spanish")
    string(REPLACE "|" ";" steer_parts "${steer_replay}")
    list(GET steer_parts 0 steer_name)
    list(GET steer_parts 1 steer_script)
    list(GET steer_parts 2 steer_args)
    add_test(NAME AtcReplay.${steer_name}
             COMMAND ${CMAKE_COMMAND} -DREPLAY=${CMAKE_BINARY_DIR}/tools/atc-replay/atc-replay
                     -DROOT=${CMAKE_CURRENT_SOURCE_DIR}/fixtures/sadf-xplane
                     -DSCRIPT=${PROJECT_SOURCE_DIR}/tools/atc-replay/scripts/${steer_script}.replay
                     -DEXPECT=${CMAKE_CURRENT_SOURCE_DIR}/fixtures/${steer_script}.expect
                     "-DARGS=${steer_args} --instructor ${PROJECT_SOURCE_DIR}/data/assets/instructor"
                     -P ${CMAKE_CURRENT_SOURCE_DIR}/check_replay.cmake)
    avrel_test_schedule(AtcReplay.${steer_name})
  endforeach()
endif()
