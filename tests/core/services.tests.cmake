# core_services_test: the service assembly at start through a factory of
# fakes, and the environment rules it reads. Included from this folder's
# CMakeLists.txt.
if(EXISTS ${CMAKE_CURRENT_LIST_DIR}/services_test.cpp AND NOT TARGET core_services_test)
  avrel_test(core_services_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/services_test.cpp
             DEPS avrel_core avrel_session avrel_common_log avrel_common_clock)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(core_services_test PRIVATE -Wno-mismatched-new-delete)
  endif()
endif()
