# The responder's world: start-up load, per-sample update, runway, weather and
# ATIS, lookups and flight plans, over fake X-Plane roots built in a temp folder.
file(GLOB responder_test_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/responder_*_test.cpp)
if(responder_test_sources AND TARGET avrel_core_responder)
  avrel_test(core_responder_test SOURCES ${responder_test_sources} ${CMAKE_CURRENT_SOURCE_DIR}/responder_fixture.cpp
             ${CMAKE_CURRENT_SOURCE_DIR}/places_test.cpp
             DEPS avrel_core_responder avrel_common_log avrel_world fmt::fmt)
  target_include_directories(core_responder_test PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  avrel_test_paths(core_responder_test
                   AVREL_REALDATA_DIR "${PROJECT_SOURCE_DIR}/../shared/realdata"
                   AVREL_RADAR_CIFP "${CMAKE_CURRENT_SOURCE_DIR}/fixtures/cifp/SAEZ.dat")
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
  avrel_test_schedule(AtcReplay.SaezToSabe)
endif()

# The answer ladder, the responder interface and the station memory over the
# fixture aerodrome San Fernando, and the catalog check of its answers.
if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/answer_test.cpp AND TARGET avrel_core_responder)
  avrel_test(core_responder_answer_test SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/answer_test.cpp
             ${CMAKE_CURRENT_SOURCE_DIR}/responder_fixture.cpp
             DEPS avrel_core_responder avrel_phraseology avrel_common_log fmt::fmt)
  target_include_directories(core_responder_answer_test PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  target_compile_options(core_responder_answer_test PRIVATE -Wno-missing-field-initializers)
  avrel_test_paths(core_responder_answer_test
                   AVREL_SADF_ROOT "${PROJECT_SOURCE_DIR}/tests/core/responder/fixtures/sadf-xplane"
                   AVREL_PHRASE_SEED "${PROJECT_SOURCE_DIR}/data/assets/phraseology")
endif()

# The first radio exchanges end to end in text (atc-replay `say`): at the
# fixture aerodrome San Fernando in English and in Spanish, and on the real
# X-Plane data (Ezeiza, Aeroparque, Seattle and Puerto Montt).
if(EXISTS "${PROJECT_SOURCE_DIR}/tools/atc-replay/CMakeLists.txt")
  set(responder_answer_replays
      "SadfAnswers|${CMAKE_CURRENT_SOURCE_DIR}/fixtures/sadf-xplane|sadf-answers|"
      "SadfAnswersSpanish|${CMAKE_CURRENT_SOURCE_DIR}/fixtures/sadf-xplane|sadf-answers-es|--spanish"
      "SadfRunway|${CMAKE_CURRENT_SOURCE_DIR}/fixtures/sadf-xplane|sadf-runway|"
      "SadfRunwaySpanish|${CMAKE_CURRENT_SOURCE_DIR}/fixtures/sadf-xplane|sadf-runway-es|--spanish"
      "SadfIfr|${CMAKE_CURRENT_SOURCE_DIR}/fixtures/sadf-xplane|sadf-ifr|"
      "SadfIfrSpanish|${CMAKE_CURRENT_SOURCE_DIR}/fixtures/sadf-xplane|sadf-ifr-es|--spanish"
      "SadfInstructor|${CMAKE_CURRENT_SOURCE_DIR}/fixtures/sadf-xplane|sadf-instructor|--instructor ${PROJECT_SOURCE_DIR}/data/assets/instructor"
      "SadfDrill|${CMAKE_CURRENT_SOURCE_DIR}/fixtures/sadf-xplane|sadf-drill|--instructor ${PROJECT_SOURCE_DIR}/data/assets/instructor"
      "SadfDrillSpanish|${CMAKE_CURRENT_SOURCE_DIR}/fixtures/sadf-xplane|sadf-drill-es|--spanish --instructor ${PROJECT_SOURCE_DIR}/data/assets/instructor"
      "SadfProactive|${CMAKE_CURRENT_SOURCE_DIR}/fixtures/sadf-xplane|sadf-proactive|--proactive"
      "SadfProactiveSpanish|${CMAKE_CURRENT_SOURCE_DIR}/fixtures/sadf-xplane|sadf-proactive-es|--proactive --spanish"
      "SadfBriefingSpanish|${CMAKE_CURRENT_SOURCE_DIR}/fixtures/sadf-xplane|sadf-briefing-es|--spanish --instructor ${PROJECT_SOURCE_DIR}/data/assets/instructor"
      "SadfDebrief|${CMAKE_CURRENT_SOURCE_DIR}/fixtures/sadf-xplane|sadf-debrief|--instructor ${PROJECT_SOURCE_DIR}/data/assets/instructor"
      "SadfDebriefSpanish|${CMAKE_CURRENT_SOURCE_DIR}/fixtures/sadf-xplane|sadf-debrief-es|--spanish --instructor ${PROJECT_SOURCE_DIR}/data/assets/instructor"
      "SadfCircuit|${CMAKE_CURRENT_SOURCE_DIR}/fixtures/sadf-xplane|sadf-circuit|--proactive"
      "SadfCircuitSpanish|${CMAKE_CURRENT_SOURCE_DIR}/fixtures/sadf-xplane|sadf-circuit-es|--proactive --spanish"
      "SadfIntercom|${CMAKE_CURRENT_SOURCE_DIR}/fixtures/sadf-xplane|sadf-intercom|--instructor ${PROJECT_SOURCE_DIR}/data/assets/instructor"
      "SadfIntercomSpanish|${CMAKE_CURRENT_SOURCE_DIR}/fixtures/sadf-xplane|sadf-intercom-es|--spanish --instructor ${PROJECT_SOURCE_DIR}/data/assets/instructor")
  # The core instructor's step watched sample by sample (`steer :watch`).
  list(APPEND responder_answer_replays
       "SadfInstructorStep|${CMAKE_CURRENT_SOURCE_DIR}/fixtures/sadf-xplane|sadf-instructor-step|--instructor ${PROJECT_SOURCE_DIR}/data/assets/instructor"
       "SadfInstructorStepSpanish|${CMAKE_CURRENT_SOURCE_DIR}/fixtures/sadf-xplane|sadf-instructor-step-es|--spanish --instructor ${PROJECT_SOURCE_DIR}/data/assets/instructor")
  if(EXISTS "${responder_realdata}/Custom Scenery/scenery_packs.ini")
    list(APPEND responder_answer_replays
         "SaezSabeAnswers|${responder_realdata}|saez-sabe-answers|"
         "SaezSabeAnswersSpanish|${responder_realdata}|saez-sabe-answers-es|--spanish"
         "KseaTaxi|${responder_realdata}|ksea-taxi|"
         # 16L in use: its crossing held short of, 16C taxied along named in the route.
         "KseaTaxiAlong|${responder_realdata}|ksea-taxi-along|"
         "KseaTaxiAlongSpanish|${responder_realdata}|ksea-taxi-along-es|--spanish"
         "KpvdTowerRadioCheck|${responder_realdata}|kpvd-tower-radio-check|"
         "ScteTaxiSpanish|${responder_realdata}|scte-taxi-es|--spanish"
         "KseaInstructor|${responder_realdata}|ksea-instructor|--instructor ${PROJECT_SOURCE_DIR}/data/assets/instructor"
         "SaezSabeInstructorSpanish|${responder_realdata}|saez-sabe-instructor-es|--spanish --instructor ${PROJECT_SOURCE_DIR}/data/assets/instructor"
         "KseaBriefing|${responder_realdata}|ksea-briefing|--instructor ${PROJECT_SOURCE_DIR}/data/assets/instructor"
         "SaezReadback|${responder_realdata}|saez-readback|"
         "SaezReadbackSpanish|${responder_realdata}|saez-readback-es|--spanish"
         "KpvdAltimeter|${responder_realdata}|kpvd-altimeter|"
         "UsStationNames|${responder_realdata}|us-station-names|"
         "SaezAsk|${responder_realdata}|saez-ask|--instructor ${PROJECT_SOURCE_DIR}/data/assets/instructor --set pilot_name=Ana"
         "SaezAskSpanish|${responder_realdata}|saez-ask-es|--spanish --instructor ${PROJECT_SOURCE_DIR}/data/assets/instructor --set pilot_name=Ana"
         "SabeCircuit|${responder_realdata}|sabe-circuit|--proactive"
         "SabeCircuitSpanish|${responder_realdata}|sabe-circuit-es|--proactive --spanish"
         # The tower's own calls heard at aerodromes whose tower row has no place words.
         "KsfoCircuit|${responder_realdata}|ksfo-circuit|--proactive"
         "KsfoCircuitSpanish|${responder_realdata}|ksfo-circuit-es|--proactive --spanish"
         "KseaCircuit|${responder_realdata}|ksea-circuit|--proactive"
         "KseaCircuitSpanish|${responder_realdata}|ksea-circuit-es|--proactive --spanish"
         # The simulated traffic's downwind call in the FAA's words.
         "KseaCircuitTraffic|${responder_realdata}|ksea-circuit-traffic|--proactive --set traffic=quiet"
         # ... and at one whose row names its place ("Heathrow Tower").
         "EgllCircuit|${responder_realdata}|egll-circuit|--proactive"
         "EgllCircuitSpanish|${responder_realdata}|egll-circuit-es|--proactive --spanish"
         # A radar talk-down on the tower's frequency: the tower keeps off final.
         "SaezTalkDown|${responder_realdata}|saez-talk-down|--proactive"
         "SaezTalkDownSpanish|${responder_realdata}|saez-talk-down-es|--proactive --spanish"
         # Numbers, levels, distances and frequencies as the country says them.
         "KseaUsForms|${responder_realdata}|ksea-us-forms|"
         "KpvdAtis|${responder_realdata}|kpvd-atis|"
         "SabeFormsSpanish|${responder_realdata}|sabe-forms-es|--spanish"
         # The places the instructor's model is told of, with the shipped world gazetteer.
         "NamedPlaces|${responder_realdata}|named-places|--instructor ${PROJECT_SOURCE_DIR}/data/assets/instructor --gazetteer ${PROJECT_SOURCE_DIR}/data/assets/gazetteer"
         "NamedPlacesSpanish|${responder_realdata}|named-places-es|--spanish --instructor ${PROJECT_SOURCE_DIR}/data/assets/instructor --gazetteer ${PROJECT_SOURCE_DIR}/data/assets/gazetteer")
    # The chatter with real aircraft lending their callsigns, from an answer in the aggregator's shape.
    list(APPEND responder_answer_replays
         "SabeChatter|${responder_realdata}|sabe-chatter|--proactive --set traffic=busy --real-traffic ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/sabe-real-traffic.json"
         "SabeChatterSpanish|${responder_realdata}|sabe-chatter-es|--proactive --spanish --set traffic=busy --real-traffic ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/sabe-real-traffic.json"
         # Squawking 7700: the emergency acknowledged, then no chatter for 900 s, across midnight.
         "SabeChatterEmergency|${responder_realdata}|sabe-chatter-emergency|--proactive --set traffic=busy --real-traffic ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/sabe-real-traffic.json"
         "SabeChatterEmergencySpanish|${responder_realdata}|sabe-chatter-emergency-es|--proactive --spanish --set traffic=busy --real-traffic ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/sabe-real-traffic.json")
  endif()
  # The controller's own calls asked by `unprompted` and the transponder
  # key; the tower's watcher told of a crossing it approved.
  list(APPEND responder_answer_replays
       "SadfUnprompted|${CMAKE_CURRENT_SOURCE_DIR}/fixtures/sadf-xplane|sadf-unprompted|"
       "SadfUnpromptedSpanish|${CMAKE_CURRENT_SOURCE_DIR}/fixtures/sadf-xplane|sadf-unprompted-es|--spanish"
       "SadfCrossing|${CMAKE_CURRENT_SOURCE_DIR}/fixtures/sadf-xplane|sadf-crossing|--proactive"
       "SadfCrossingSpanish|${CMAKE_CURRENT_SOURCE_DIR}/fixtures/sadf-xplane|sadf-crossing-es|--proactive --spanish"
       # Read-backs judged item by item, a second or slow one too.
       "SadfReadbacks|${CMAKE_CURRENT_SOURCE_DIR}/fixtures/sadf-xplane|sadf-readbacks|"
       "SadfReadbacksSpanish|${CMAKE_CURRENT_SOURCE_DIR}/fixtures/sadf-xplane|sadf-readbacks-es|--spanish")
  if(EXISTS "${responder_realdata}/Custom Scenery/scenery_packs.ini")
    list(APPEND responder_answer_replays
         "SaezSabePlan|${responder_realdata}|saez-sabe-plan|"
         "SaezSabePlanSpanish|${responder_realdata}|saez-sabe-plan-es|--spanish"
         "SaezTakeoff|${responder_realdata}|saez-takeoff|"
         "SaezTakeoffSpanish|${responder_realdata}|saez-takeoff-es|--spanish"
         "KpvdGate|${responder_realdata}|kpvd-gate|")
  endif()
  # The simulated traffic on the tower frequency, across midnight.
  list(APPEND responder_answer_replays
       "SadfChatter|${CMAKE_CURRENT_SOURCE_DIR}/fixtures/sadf-xplane|sadf-chatter|--proactive --set traffic=busy"
       "SadfChatterSpanish|${CMAKE_CURRENT_SOURCE_DIR}/fixtures/sadf-xplane|sadf-chatter-es|--proactive --spanish --set traffic=busy"
       # Two aircraft in one circuit, the pilot's and one of the simulated
       # traffic called to downwind by the script: one sequence, one next report.
       "SadfCircuitTraffic|${CMAKE_CURRENT_SOURCE_DIR}/fixtures/sadf-xplane|sadf-circuit-traffic|--proactive --set traffic=quiet"
       "SadfCircuitTrafficSpanish|${CMAKE_CURRENT_SOURCE_DIR}/fixtures/sadf-xplane|sadf-circuit-traffic-es|--proactive --spanish --set traffic=quiet")
  foreach(replay IN LISTS responder_answer_replays)
    string(REPLACE "|" ";" replay_parts "${replay}")
    list(GET replay_parts 0 replay_name)
    list(GET replay_parts 1 replay_root)
    list(GET replay_parts 2 replay_script)
    list(LENGTH replay_parts replay_count)
    set(replay_args "")
    if(replay_count GREATER 3)
      list(GET replay_parts 3 replay_args)
    endif()
    if(EXISTS "${PROJECT_SOURCE_DIR}/tools/atc-replay/scripts/${replay_script}.replay")
      add_test(NAME AtcReplay.${replay_name}
               COMMAND ${CMAKE_COMMAND} -DREPLAY=${CMAKE_BINARY_DIR}/tools/atc-replay/atc-replay
                       -DROOT=${replay_root}
                       -DSCRIPT=${PROJECT_SOURCE_DIR}/tools/atc-replay/scripts/${replay_script}.replay
                       -DEXPECT=${CMAKE_CURRENT_SOURCE_DIR}/fixtures/${replay_script}.expect
                       "-DARGS=${replay_args}"
                       -P ${CMAKE_CURRENT_SOURCE_DIR}/check_replay.cmake)
      avrel_test_schedule(AtcReplay.${replay_name})
    endif()
  endforeach()
endif()
