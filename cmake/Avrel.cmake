# Project-wide helpers: module discovery, warnings, sanitizers, test registration.

set(AVREL_WARNINGS -Wall -Wextra -Wpedantic -Werror -Wshadow -Wnon-virtual-dtor
    -Wconversion -Wsign-conversion -Wold-style-cast -Wimplicit-fallthrough)
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  list(APPEND AVREL_WARNINGS -Wno-unused-command-line-argument)
  if(CMAKE_CXX_COMPILER_VERSION VERSION_LESS 19)
    # libstdc++ 12 offers <expected> only when __cpp_concepts says 202002; clang 16
    # implements what it needs (conditionally trivial special members) but still
    # reports 201907. The fuzz build (libFuzzer needs clang) relies on this.
    if(CMAKE_CXX_COMPILER_VERSION VERSION_LESS 16)
      message(FATAL_ERROR "clang 16 or newer is needed (std::expected with libstdc++ 12)")
    endif()
    add_compile_options(-D__cpp_concepts=202002L -Wno-macro-redefined)
    # Asio 1.22 does not detect clang's coroutine support on its own.
    add_compile_definitions(ASIO_HAS_CO_AWAIT=1)
  endif()
endif()

# In a unity build (the libraries' default) gcc takes every source but the
# generated one for a header and flags coroutine frames holding file-local types;
# each source is still its own subject, so the warning says nothing there.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  list(APPEND AVREL_WARNINGS -Wno-subobject-linkage)
endif()

# gcc 12 at -O3 (the plain Release build a user or packager runs) reports a
# -Wrestrict overlap inside libstdc++'s std::string that cannot happen (gcc bug
# 105329). It stays a warning there; every other tree keeps it an error.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13
   AND CMAKE_BUILD_TYPE STREQUAL "Release")
  list(APPEND AVREL_WARNINGS -Wno-error=restrict)
endif()

# __FILE__ (in GoogleTest's and the log's messages) names a source by its path
# in the clone, so the same source compiles to the same object in any folder
# and a compiler cache filled by another clone serves it.
add_compile_options(-fmacro-prefix-map=${PROJECT_SOURCE_DIR}/=)

# <windows.h> (which Asio's <winsock2.h> pulls in too) without its min/max
# macros and its rarely used parts, in every source alike, declaring the
# Windows 10 interface (what the programs need at least; calls newer than
# that are looked up at run time), so no source sets its own.
if(WIN32)
  add_compile_definitions(NOMINMAX WIN32_LEAN_AND_MEAN _WIN32_WINNT=0x0A00)
endif()

# Asio picks aligned_alloc or operator new per translation unit depending on
# what was included before it; fix the choice so allocation and release agree.
add_compile_definitions(ASIO_DISABLE_STD_ALIGNED_ALLOC)

# Linking the sanitized test programs (about 100 MB each) is most of a build
# whose compiles the cache serves; LLVM's own linker does it in about a third of
# the time of the system one. Only with the clang it belongs to.
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang" AND NOT WIN32)
  string(REGEX MATCH "^[0-9]+" avrel_clang_major "${CMAKE_CXX_COMPILER_VERSION}")
  find_program(AVREL_LLD NAMES ld.lld-${avrel_clang_major})
  if(AVREL_LLD)
    add_link_options(--ld-path=${AVREL_LLD})
  endif()
endif()

if(AVREL_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
# The sanitized programs link position-dependent: as position-independent
# executables each carries some 70 MB of dynamic relocations, which take two
# fifths of its link. Release builds keep their default.
if((AVREL_SANITIZE OR AVREL_FUZZ) AND NOT WIN32)
  add_link_options(-no-pie)
endif()
if(AVREL_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

# Test programs and tools keep the sanitizers but not the fuzzers' coverage
# hooks, which cost a fifth of their compile time and serve only fuzz targets.
function(avrel_drop_fuzz_coverage target)
  if(AVREL_FUZZ)
    get_target_property(options ${target} COMPILE_OPTIONS)
    list(TRANSFORM options REPLACE "^-fsanitize=fuzzer-no-link," "-fsanitize=")
    set_target_properties(${target} PROPERTIES COMPILE_OPTIONS "${options}")
  endif()
endfunction()

# Adds every direct child of DIR that has a CMakeLists.txt; a child without one
# is a group whose own children are added the same way. The Windows tree leaves
# out the folders cmake/AvrelWindows.cmake names. avrel_add_modules(DIR
# EXCLUDE_FROM_ALL) leaves DIR's targets out of the default build: they are
# built only as something in it needs them.
function(avrel_add_modules dir)
  file(GLOB children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR}/${dir}
       ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*)
  list(SORT children)
  foreach(child IN LISTS children)
    set(path ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/${child})
    avrel_windows_leaves_out(${dir}/${child} left_out)
    if(NOT IS_DIRECTORY ${path} OR left_out)
      continue()
    endif()
    if(EXISTS ${path}/CMakeLists.txt)
      add_subdirectory(${path} ${CMAKE_CURRENT_BINARY_DIR}/${dir}/${child} ${ARGN})
    else()
      avrel_add_modules(${dir}/${child} ${ARGN})
    endif()
  endforeach()
endfunction()

# A library's sources compile eight at a time in one unit, so the heavy shared
# headers are read and their templates instantiated once per unit rather than
# once per source: file-local names must be unique within a library.
option(AVREL_UNITY_LIBRARIES "Compile each library's sources together, a few at a time" ON)

# avrel_library(<name> [INTERFACE] SOURCES ... DEPS ...)
# A module library: public headers under include/avrel/..., private sources beside them.
# The decoders of outside bytes that the tests spend most of their time in,
# compiled with these options also in a tree that is otherwise unoptimised
# (scripts/test: -O1), for the build time of these few foundation libraries
# only: the apt.dat scanner and the TOML reader are most of the tests' own
# time at -O0 (every start of the core reads the phrase catalogs and the
# navigation data): at -O1 navdata_test takes 20 s instead of 54,
# core_instructor_test 22 instead of 60. (The fuzz targets have a tree of
# their own, optimised throughout: scripts/fuzz-tree.)
set(AVREL_DECODER_COMPILE_OPTIONS "" CACHE STRING "Extra compile options for the decoder libraries only")
set(AVREL_DECODER_LIBRARIES avrel_common_json avrel_common_text avrel_ipc avrel_common_log avrel_world avrel_navdata avrel_common_toml)
# The task and network libraries the fuzz targets link only through others and
# never run (each needs an event loop, a peer or a socket): in the fuzz tree
# unoptimised and without coverage hooks, as their inputs are never fuzzed and
# their coroutines are a fifth of that tree's optimised build.
set(AVREL_FUZZ_UNRUN_LIBRARIES avrel_core_link avrel_core_transit avrel_common_http)

function(avrel_library name)
  cmake_parse_arguments(ARG "INTERFACE" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  if(ARG_INTERFACE)
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_CURRENT_SOURCE_DIR}/include)
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
    return()
  endif()
  add_library(${name} STATIC ${ARG_SOURCES})
  if(AVREL_UNITY_LIBRARIES)
    set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
  endif()
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include
                                     PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  target_compile_options(${name} PRIVATE ${AVREL_WARNINGS})
  if(name IN_LIST AVREL_DECODER_LIBRARIES)
    target_compile_options(${name} PRIVATE ${AVREL_DECODER_COMPILE_OPTIONS})
  endif()
  if(AVREL_FUZZ AND name IN_LIST AVREL_FUZZ_UNRUN_LIBRARIES)
    target_compile_options(${name} PRIVATE -O0)
    avrel_drop_fuzz_coverage(${name})
  endif()
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
endfunction()

# avrel_test(<name> SOURCES ... DEPS ...): one GoogleTest program, its cases registered with CTest.
# Test programs may be built with options of their own (scripts/test lowers their
# optimisation: the code under test stays at the build's level, and the tests'
# own code compiles a fifth faster).
set(AVREL_TEST_COMPILE_OPTIONS "" CACHE STRING "Extra compile options for the unit-test programs only")
# One CTest entry per test program instead of one per case: a sanitized process
# takes a few tenths of a second to start, which over some fifteen hundred cases
# is minutes of a two-core run. Cases still report by name in the program's output.
option(AVREL_TEST_PER_PROGRAM "Register each test program as one CTest test" OFF)

# Test programs compile the same way as libraries, eight sources to a unit, unless
# their call says NO_UNITY.
option(AVREL_UNITY_TESTS "Compile each test program's sources together, a few at a time" ON)

# SHARDS n: with one entry per program, the program is registered n times,
# each running every n-th case (GoogleTest's sharding), so a program of long
# end-to-end cases that mostly wait does not hold the whole run behind it.
# SLOTS n and COST s: see avrel_test_schedule.
# A Windows test program under Wine cannot start python3 for its stand-ins:
# each runs beside the launcher that starts them for it over loopback
# (tools/service-standin/with_standins.py), one CTest entry per program.
set(AVREL_TEST_LAUNCHER)
if(WIN32 AND CMAKE_CROSSCOMPILING)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  set(AVREL_TEST_LAUNCHER ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tools/service-standin/with_standins.py
      ${CMAKE_CROSSCOMPILING_EMULATOR})
endif()

# A PE object names its sections in one string table that the assembler caps
# near 10 MB. At -O0 a test unit that instantiates every member of a large
# variant (the intents) passes it ("file too big"); at -O1 those members are
# inlined, so the Windows tree compiles such a test program at -O1.
function(avrel_test_inlined_on_windows name)
  if(WIN32)
    target_compile_options(${name} PRIVATE -O1)
  endif()
endfunction()

# How CTest shares the cores among the entries. scripts/test and
# scripts/windows-tree run ctest with AVREL_TEST_SLOTS_PER_CORE slots a core
# (scripts/test-jobs), and each entry takes SLOTS of them: by default a whole
# core, as a program that computes needs. An entry that mostly waits (audio
# played at its own pace, peers, a core it drives) takes what its CPU time over
# its wall time needs, so a few of them share a core instead of holding it idle.
# The slots are measured on Linux. Under Wine an entry takes half a core
# (WINE_SLOTS n says otherwise): the Windows programs mostly wait on the
# stand-ins, loopback and Wine's server, so that with one entry a core the
# leg's two cores stayed two thirds idle.
# COST s: the entry's seconds on two cores, so that a run without CTest's
# timings from an earlier run (a fresh clone) starts the longest first.
set(AVREL_TEST_SLOTS_PER_CORE 4 CACHE INTERNAL "CTest slots a core gives the test entries (scripts/test-jobs reads it)")
function(avrel_test_schedule)
  cmake_parse_arguments(ARG "" "SLOTS;WINE_SLOTS;COST" "" ${ARGN})
  set(slots ${AVREL_TEST_SLOTS_PER_CORE})
  if(WIN32)
    set(ARG_SLOTS 2)
    if(ARG_WINE_SLOTS)
      set(ARG_SLOTS ${ARG_WINE_SLOTS})
    endif()
  endif()
  if(ARG_SLOTS)
    if(ARG_SLOTS GREATER AVREL_TEST_SLOTS_PER_CORE)
      message(FATAL_ERROR "${ARG_UNPARSED_ARGUMENTS} take ${ARG_SLOTS} slots, more than a core's ${AVREL_TEST_SLOTS_PER_CORE}.")
    endif()
    set(slots ${ARG_SLOTS})
  endif()
  set_tests_properties(${ARG_UNPARSED_ARGUMENTS} PROPERTIES PROCESSORS ${slots})
  if(ARG_COST)
    set_tests_properties(${ARG_UNPARSED_ARGUMENTS} PROPERTIES COST ${ARG_COST})
  endif()
endfunction()

function(avrel_test name)
  cmake_parse_arguments(ARG "NO_UNITY" "SHARDS;SLOTS;WINE_SLOTS;COST" "SOURCES;DEPS" ${ARGN})
  set(schedule)
  if(ARG_SLOTS)
    list(APPEND schedule SLOTS ${ARG_SLOTS})
  endif()
  if(ARG_WINE_SLOTS)
    list(APPEND schedule WINE_SLOTS ${ARG_WINE_SLOTS})
  endif()
  if(ARG_COST)
    list(APPEND schedule COST ${ARG_COST})
  endif()
  if(AVREL_TEST_LAUNCHER)
    set(command ${AVREL_TEST_LAUNCHER} $<TARGET_FILE:${name}>)
  else()
    set(command ${name})
  endif()
  add_executable(${name} ${ARG_SOURCES})
  if(AVREL_UNITY_TESTS AND NOT ARG_NO_UNITY)
    set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
  endif()
  avrel_drop_fuzz_coverage(${name})
  target_compile_options(${name} PRIVATE ${AVREL_WARNINGS} -Wno-conversion -Wno-sign-conversion
                                         ${AVREL_TEST_COMPILE_OPTIONS})
  # Test tables each declare their own local `Case` or `Row`; compiled together,
  # gcc reads every one of them as shadowing another file's (clang does not).
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${name} PRIVATE -Wno-shadow)
  endif()
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  # AVREL_SOURCE_DIR from the tree when run by hand (tests/support/source_dir_default.cpp,
  # compiled once for every program).
  target_link_libraries(${name} PRIVATE avrel_test_source_dir)
  if(AVREL_TEST_PER_PROGRAM AND ARG_SHARDS)
    math(EXPR last "${ARG_SHARDS} - 1")
    foreach(shard RANGE ${last})
      add_test(NAME ${name}_${shard} COMMAND ${command})
      set_tests_properties(${name}_${shard} PROPERTIES ENVIRONMENT
                           "AVREL_SOURCE_DIR=${PROJECT_SOURCE_DIR};GTEST_TOTAL_SHARDS=${ARG_SHARDS};GTEST_SHARD_INDEX=${shard}")
      avrel_test_schedule(${name}_${shard} ${schedule})
    endforeach()
  elseif(AVREL_TEST_PER_PROGRAM)
    add_test(NAME ${name} COMMAND ${command})
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "AVREL_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
    avrel_test_schedule(${name} ${schedule})
  else()
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST
                         PROPERTIES ENVIRONMENT "AVREL_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
  endif()
endfunction()

# avrel_tool(<name> SOURCES ... DEPS ...): a developer program under tools/.
function(avrel_tool name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  # A tool's sources share the libraries' heavy headers as tests do.
  if(AVREL_UNITY_TESTS)
    set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
  endif()
  avrel_drop_fuzz_coverage(${name})
  target_compile_options(${name} PRIVATE ${AVREL_WARNINGS})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
endfunction()

# avrel_test_paths(<target> NAME path [NAME path ...]): paths a test program
# reads from outside itself. A path compiled in would differ between clones and
# make every one of its units miss a compiler cache another clone filled; each
# NAME instead becomes tree_path("NAME") (tests/support/test_paths.hpp, included
# into every unit of the target), read at run time from the variable NAME or
# from this tree's test-paths.txt. A path may be a generator expression.
function(avrel_test_paths target)
  target_link_libraries(${target} PRIVATE avrel_test_paths)
  target_compile_options(${target} PRIVATE "SHELL:-include test_paths.hpp")
  set(args ${ARGN})
  while(args)
    list(POP_FRONT args name path)
    get_property(known GLOBAL PROPERTY AVREL_TEST_PATH_${name} SET)
    get_property(before GLOBAL PROPERTY AVREL_TEST_PATH_${name})
    if(known AND NOT before STREQUAL path)
      message(FATAL_ERROR "${target} names ${name} as ${path}, another test program as ${before}.")
    endif()
    if(NOT known)
      set_property(GLOBAL PROPERTY AVREL_TEST_PATH_${name} "${path}")
      set_property(GLOBAL APPEND PROPERTY AVREL_TEST_PATH_LINES "${name}=${path}")
    endif()
    target_compile_definitions(${target} PRIVATE "${name}=::avrel::test::tree_path(\"${name}\")")
  endwhile()
endfunction()

# The tree's test-paths.txt, once every directory has named its paths; its
# first line the source tree's root, which every test program reads as
# AVREL_SOURCE_DIR when ctest has not set it.
function(avrel_write_test_paths)
  get_property(lines GLOBAL PROPERTY AVREL_TEST_PATH_LINES)
  list(PREPEND lines "AVREL_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
  list(JOIN lines "\n" content)
  file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/test-paths.txt CONTENT "${content}\n")
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL avrel_write_test_paths)
