# The radio directory (its own library) and the aircraft types of simulator
# traffic, each over worlds built in memory.
file(GLOB directory_test_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/directory_*_test.cpp)
if(directory_test_sources AND TARGET avrel_core_responder_directory)
  avrel_test(core_responder_directory_test SOURCES ${directory_test_sources}
             DEPS avrel_core_responder_directory avrel_common_log avrel_common_clock)
  target_include_directories(core_responder_directory_test PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
endif()
if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/traffic_types_test.cpp AND TARGET avrel_core_responder)
  avrel_test(core_responder_traffic_types_test SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/traffic_types_test.cpp
             DEPS avrel_core_responder avrel_navdata)
endif()
