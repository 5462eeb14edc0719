# core_config_test: the settings store and the settings file. Included from
# this folder's CMakeLists.txt.
file(GLOB core_config_test_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/config*_test.cpp)
if(core_config_test_sources)
  # Saves settings in a loop until killed; the kill -9 test runs it.
  add_executable(core_config_save_loop ${CMAKE_CURRENT_LIST_DIR}/config_save_loop.cpp)
  target_compile_options(core_config_save_loop PRIVATE ${AVREL_WARNINGS})
  target_link_libraries(core_config_save_loop PRIVATE avrel_core)

  avrel_test(core_config_test SOURCES ${core_config_test_sources} DEPS avrel_core avrel_common_log avrel_common_files)
  target_compile_definitions(core_config_test PRIVATE
                             AVREL_CONFIG_SAVE_LOOP="$<TARGET_FILE:core_config_save_loop>")
  add_dependencies(core_config_test core_config_save_loop)
endif()
