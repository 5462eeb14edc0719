# core_understand_test: understanding and answering one transmission in
# virtual time, with a scripted controller, language models, recogniser and
# voices. Included from this folder's CMakeLists.txt.
if(EXISTS ${CMAKE_CURRENT_LIST_DIR}/understand_test.cpp AND NOT TARGET core_understand_test)
  avrel_test(core_understand_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/understand_test.cpp
             DEPS avrel_core avrel_session avrel_common_log avrel_common_clock)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(core_understand_test PRIVATE -Wno-mismatched-new-delete)
  endif()
endif()
