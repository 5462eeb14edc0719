# core_standby_test: the turn under the standby rule, the short calls and the
# unable tone, the fallback phrases, the outage watch and the waiting
# instruction, in virtual time with scripted work, voices and calls. Included
# from this folder's CMakeLists.txt.
if(EXISTS ${CMAKE_CURRENT_LIST_DIR}/standby_test.cpp AND NOT TARGET core_standby_test)
  avrel_test(core_standby_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/standby_test.cpp
             DEPS avrel_core avrel_common_log avrel_common_clock)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(core_standby_test PRIVATE -Wno-mismatched-new-delete)
  endif()
endif()
