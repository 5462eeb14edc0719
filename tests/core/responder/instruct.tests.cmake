# The controller's own instructions checked and rendered end to end in text
# (atc-replay `instruct`) on the real X-Plane data: near Ezeiza in English and
# Spanish, a side-step near Seattle, and Ezeiza's approaches with a copy of a
# procedure file for it (the real data has none), whose radar talk-down runs
# along a synthetic descent.
set(instruct_realdata "${PROJECT_SOURCE_DIR}/../shared/realdata/xplane")
if(EXISTS "${PROJECT_SOURCE_DIR}/tools/atc-replay/CMakeLists.txt" AND
   EXISTS "${instruct_realdata}/Custom Scenery/scenery_packs.ini")
  foreach(replay IN ITEMS "SaezInstructions|saez-instructions|" "SaezInstructionsSpanish|saez-instructions-es|--spanish"
                          "KseaInstructions|ksea-instructions|")
    string(REPLACE "|" ";" parts "${replay}")
    list(GET parts 0 name)
    list(GET parts 1 script)
    list(GET parts 2 args)
    add_test(NAME AtcReplay.${name}
             COMMAND ${CMAKE_COMMAND} -DREPLAY=${CMAKE_BINARY_DIR}/tools/atc-replay/atc-replay
                     -DROOT=${instruct_realdata}
                     -DSCRIPT=${PROJECT_SOURCE_DIR}/tools/atc-replay/scripts/${script}.replay
                     -DEXPECT=${CMAKE_CURRENT_SOURCE_DIR}/fixtures/${script}.expect
                     "-DARGS=${args}"
                     -P ${CMAKE_CURRENT_SOURCE_DIR}/check_replay.cmake)
    avrel_test_schedule(AtcReplay.${name})
  endforeach()
  add_test(NAME AtcReplay.SaezCifpApproaches
           COMMAND ${CMAKE_COMMAND} -DREPLAY=${CMAKE_BINARY_DIR}/tools/atc-replay/atc-replay
                   -DSOURCE_ROOT=${instruct_realdata}
                   -DCOPY_ROOT=${CMAKE_CURRENT_BINARY_DIR}/saez-cifp-xplane
                   -DCIFP=${CMAKE_CURRENT_SOURCE_DIR}/fixtures/cifp/SAEZ.dat
                   -DSCRIPT=${PROJECT_SOURCE_DIR}/tools/atc-replay/scripts/saez-cifp-approaches.replay
                   -DEXPECT=${CMAKE_CURRENT_SOURCE_DIR}/fixtures/saez-cifp-approaches.expect
                   -DCHECK=${CMAKE_CURRENT_SOURCE_DIR}/check_replay.cmake
                   -P ${CMAKE_CURRENT_SOURCE_DIR}/check_replay_with_cifp.cmake)
  avrel_test_schedule(AtcReplay.SaezCifpApproaches)
  # Ezeiza Approach on 119.900 over the same copy, in English and Spanish:
  # radar contact, the approach clearance and the hand-off to the tower.
  foreach(replay IN ITEMS "SaezRadar|saez-radar|" "SaezRadarSpanish|saez-radar-es|--spanish")
    string(REPLACE "|" ";" parts "${replay}")
    list(GET parts 0 name)
    list(GET parts 1 script)
    list(GET parts 2 args)
    add_test(NAME AtcReplay.${name}
             COMMAND ${CMAKE_COMMAND} -DREPLAY=${CMAKE_BINARY_DIR}/tools/atc-replay/atc-replay
                     -DSOURCE_ROOT=${instruct_realdata}
                     -DCOPY_ROOT=${CMAKE_CURRENT_BINARY_DIR}/${script}-xplane
                     -DCIFP=${CMAKE_CURRENT_SOURCE_DIR}/fixtures/cifp/SAEZ.dat
                     -DSCRIPT=${PROJECT_SOURCE_DIR}/tools/atc-replay/scripts/${script}.replay
                     -DEXPECT=${CMAKE_CURRENT_SOURCE_DIR}/fixtures/${script}.expect
                     "-DARGS=${args}"
                     -DCHECK=${CMAKE_CURRENT_SOURCE_DIR}/check_replay.cmake
                     -P ${CMAKE_CURRENT_SOURCE_DIR}/check_replay_with_cifp.cmake)
    avrel_test_schedule(AtcReplay.${name})
  endforeach()
endif()
