# Cross-build for 64-bit Windows with Debian's mingw-w64 (gcc 12, posix threads),
# against the libraries that scripts/windows-libraries builds into a prefix of
# their own. The test programs run under Wine (CMAKE_CROSSCOMPILING_EMULATOR).
#
#   cmake -S . -B build/windows -G Ninja \
#     -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw-w64.cmake \
#     -DAVREL_WINDOWS_PREFIX=$HOME/.cache/avrel/windows-current
#
# CMake reads this file again for every try_compile, in a fresh project that
# sees none of the cache: everything here is set from this file, the prefix is
# handed on through CMAKE_TRY_COMPILE_PLATFORM_VARIABLES and the environment.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(AVREL_MINGW_TRIPLE x86_64-w64-mingw32)

set(CMAKE_C_COMPILER ${AVREL_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${AVREL_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${AVREL_MINGW_TRIPLE}-windres)
set(CMAKE_AR ${AVREL_MINGW_TRIPLE}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${AVREL_MINGW_TRIPLE}-gcc-ranlib-posix CACHE FILEPATH "")

# The prefix: from the command line, else the environment, else the one the
# libraries script last built (its windows-current link).
if(NOT AVREL_WINDOWS_PREFIX)
  if(DEFINED ENV{AVREL_WINDOWS_PREFIX} AND NOT "$ENV{AVREL_WINDOWS_PREFIX}" STREQUAL "")
    set(AVREL_WINDOWS_PREFIX "$ENV{AVREL_WINDOWS_PREFIX}")
  elseif(DEFINED ENV{XDG_CACHE_HOME} AND NOT "$ENV{XDG_CACHE_HOME}" STREQUAL "")
    set(AVREL_WINDOWS_PREFIX "$ENV{XDG_CACHE_HOME}/avrel/windows-current")
  else()
    set(AVREL_WINDOWS_PREFIX "$ENV{HOME}/.cache/avrel/windows-current")
  endif()
endif()
if(NOT EXISTS "${AVREL_WINDOWS_PREFIX}/lib")
  message(FATAL_ERROR "No Windows libraries in ${AVREL_WINDOWS_PREFIX}: run scripts/windows-libraries first.")
endif()
set(ENV{AVREL_WINDOWS_PREFIX} "${AVREL_WINDOWS_PREFIX}")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES AVREL_WINDOWS_PREFIX)

# Libraries, headers and packages come from the prefix alone; programs run
# during the build (pkg-config, python) are the machine's own.
set(CMAKE_FIND_ROOT_PATH "${AVREL_WINDOWS_PREFIX}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(ENV{PKG_CONFIG_LIBDIR} "${AVREL_WINDOWS_PREFIX}/lib/pkgconfig:${AVREL_WINDOWS_PREFIX}/share/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")
# The .pc files are static-only (Libs.private belongs on the link line).
set(PKG_CONFIG_ARGN --static)

# Large units (the libraries compile eight sources to one) pass the 32767
# sections of a plain COFF object.
set(CMAKE_C_FLAGS_INIT "-Wa,-mbig-obj")
set(CMAKE_CXX_FLAGS_INIT "-Wa,-mbig-obj")

# Programs that need only Windows' own DLLs: libgcc, libstdc++ and winpthread
# linked in.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")

# Test programs and anything else CMake runs go through Wine, quietly, in the
# Wine prefix the scripts keep outside the clone (scripts/windows-tree).
find_program(AVREL_WINE NAMES wine64 wine PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(AVREL_WINE)
  if(DEFINED ENV{WINEPREFIX} AND NOT "$ENV{WINEPREFIX}" STREQUAL "")
    set(AVREL_WINEPREFIX "$ENV{WINEPREFIX}")
  elseif(DEFINED ENV{XDG_CACHE_HOME} AND NOT "$ENV{XDG_CACHE_HOME}" STREQUAL "")
    set(AVREL_WINEPREFIX "$ENV{XDG_CACHE_HOME}/avrel/wine")
  else()
    set(AVREL_WINEPREFIX "$ENV{HOME}/.cache/avrel/wine")
  endif()
  set(CMAKE_CROSSCOMPILING_EMULATOR env WINEPREFIX=${AVREL_WINEPREFIX} WINEDEBUG=-all ${AVREL_WINE})
endif()
