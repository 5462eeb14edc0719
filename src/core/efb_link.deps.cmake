# The EFB link, its upload passes and the account task: the EFB client and its
# storage, the session record, the usage table and the credential store.
list(APPEND avrel_core_deps avrel_efb avrel_session avrel_usage avrel_common_clock avrel_common_credentials
     avrel_common_secret avrel_common_paths avrel_common_log avrel_common_numeric avrel_platform_credentials)
# GCC 12 misreads Asio's coroutine-frame allocator as a mismatched new/delete.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  foreach(link32_source efb_link.cpp efb_link_connect.cpp efb_link_wiring.cpp account_task.cpp efb_knowledge.cpp takeoff.cpp)
    if(EXISTS ${CMAKE_CURRENT_LIST_DIR}/${link32_source})
      set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/${link32_source} PROPERTIES COMPILE_OPTIONS
                                  -Wno-mismatched-new-delete)
    endif()
  endforeach()
endif()
