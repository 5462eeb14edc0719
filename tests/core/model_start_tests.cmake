# core_model_start_test: the start-up choice of language models against the
# service stand-in. Included from this folder's CMakeLists.txt.
if(EXISTS ${CMAKE_CURRENT_LIST_DIR}/model_start_test.cpp AND NOT TARGET core_model_start_test)
  find_package(nlohmann_json 3 REQUIRED)
  avrel_test(core_model_start_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/model_start_test.cpp
             DEPS avrel_core avrel_common_log nlohmann_json::nlohmann_json)
  target_include_directories(core_model_start_test PRIVATE ${PROJECT_SOURCE_DIR}/tools/service-standin)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(core_model_start_test PRIVATE -Wno-mismatched-new-delete)
  endif()
endif()
