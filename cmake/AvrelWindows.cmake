# What the Windows tree (build/windows, cmake/toolchain-mingw-w64.cmake) leaves
# out. This is the one place that chooses: avrel_add_modules skips a folder named
# here, with everything under it, when it builds for Windows; every other folder
# is picked up as on Linux. A Linux tree never reads these lists.

# Not built for Windows yet: the programs and what only they use, and the tools
# that are Linux programs or drive them.
set(AVREL_WINDOWS_LEFT_OUT
  tests/core tools/atc-replay       # the core's tests (POSIX peers; AvrelCore.exe: scripts/windows-core-e2e)
  tools/efb-probe tools/gazetteer-build tools/llm-request-types # checked by Linux peers
  bench fuzz)

# Libraries whose Windows port has not landed yet, and the test programs of what
# depends on them: each leaves this list when it builds for Windows and its tests
# pass under Wine.
set(AVREL_WINDOWS_PENDING)

# True in ${out} when the folder ${dir} (relative to the source tree) is not
# built for Windows.
function(avrel_windows_leaves_out dir out)
  set(result FALSE)
  if(WIN32)
    foreach(skipped IN LISTS AVREL_WINDOWS_LEFT_OUT AVREL_WINDOWS_PENDING)
      if(dir STREQUAL skipped OR dir MATCHES "^${skipped}/")
        set(result TRUE)
      endif()
    endforeach()
  endif()
  set(${out} ${result} PARENT_SCOPE)
endfunction()

if(WIN32)
  # Benchmarks compare against Linux peers; the fuzzers need clang's libFuzzer.
  set(AVREL_BENCH OFF CACHE BOOL "Build the benchmarks" FORCE)
  if(AVREL_FUZZ OR AVREL_SANITIZE)
    message(FATAL_ERROR "The Windows tree builds neither the fuzzers nor the sanitizers.")
  endif()
endif()

# The application manifest of a Windows program (cmake/windows/avrel.manifest:
# run as the user, long paths where the machine allows them), as its resource
# of type 24, id 1; nothing on Linux.
if(WIN32)
  enable_language(RC)
  set(AVREL_MANIFEST_RC ${CMAKE_BINARY_DIR}/avrel-manifest.rc)
  file(CONFIGURE OUTPUT ${AVREL_MANIFEST_RC}
       CONTENT "1 24 \"${CMAKE_CURRENT_LIST_DIR}/windows/avrel.manifest\"\n")
endif()
function(avrel_windows_manifest target)
  if(WIN32)
    target_sources(${target} PRIVATE ${AVREL_MANIFEST_RC})
    set_property(SOURCE ${AVREL_MANIFEST_RC} APPEND PROPERTY OBJECT_DEPENDS ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/windows/avrel.manifest)
  endif()
endfunction()
