# core_efb_link_test: the EFB link, its upload passes, the account task, the
# aerodrome knowledge and the fleet read, against the EFB stand-in
# (tools/efb-standin, python3) in virtual time.
# nlohmann-json reads the stand-in's request log.
file(GLOB core_efb_link_test_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/efb_link_*_test.cpp
     ${CMAKE_CURRENT_LIST_DIR}/account_task_test.cpp ${CMAKE_CURRENT_LIST_DIR}/efb_knowledge_test.cpp
     ${CMAKE_CURRENT_LIST_DIR}/fleet_test.cpp)
if(core_efb_link_test_sources AND NOT TARGET core_efb_link_test)
  find_package(nlohmann_json 3 REQUIRED)
  avrel_test(core_efb_link_test SOURCES ${core_efb_link_test_sources}
             DEPS avrel_core avrel_efb avrel_platform_credentials avrel_common_clock avrel_common_log
                  nlohmann_json::nlohmann_json)
  target_include_directories(core_efb_link_test PRIVATE ${PROJECT_SOURCE_DIR}/tools/efb-standin)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(core_efb_link_test PRIVATE -Wno-mismatched-new-delete)
  endif()
endif()
