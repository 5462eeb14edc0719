# The core process: runtime, transport, session, outbound queues, status, main run.
find_package(Threads REQUIRED)
list(APPEND avrel_core_deps avrel_ipc avrel_common_log avrel_common_paths avrel_common_files avrel_common_http
     Threads::Threads)
# GCC 12 with the sanitizers misreads Asio's coroutine-frame allocator (its
# own operator new and delete) as a mismatched pair.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  set_source_files_properties(
    ${CMAKE_CURRENT_LIST_DIR}/runtime.cpp ${CMAKE_CURRENT_LIST_DIR}/outbound.cpp ${CMAKE_CURRENT_LIST_DIR}/session.cpp
    ${CMAKE_CURRENT_LIST_DIR}/main_run.cpp ${CMAKE_CURRENT_LIST_DIR}/cli.cpp ${CMAKE_CURRENT_LIST_DIR}/status.cpp
    ${CMAKE_CURRENT_LIST_DIR}/transport.cpp
    PROPERTIES COMPILE_OPTIONS -Wno-mismatched-new-delete)
endif()
