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

# ${var}: the environment variable ${env} when set, else ${leaf} in the
# project's cache folder, ${XDG_CACHE_HOME:-~/.cache}/avrel.
function(avrel_cache_default var env leaf)
  if(DEFINED ENV{${env}} AND NOT "$ENV{${env}}" STREQUAL "")
    set(${var} "$ENV{${env}}" PARENT_SCOPE)
  elseif(DEFINED ENV{XDG_CACHE_HOME} AND NOT "$ENV{XDG_CACHE_HOME}" STREQUAL "")
    set(${var} "$ENV{XDG_CACHE_HOME}/avrel/${leaf}" PARENT_SCOPE)
  else()
    set(${var} "$ENV{HOME}/.cache/avrel/${leaf}" PARENT_SCOPE)
  endif()
endfunction()

# The prefix: from the command line, else the environment, else the one the
# libraries script last built (its windows-current link).
if(NOT AVREL_WINDOWS_PREFIX)
  avrel_cache_default(AVREL_WINDOWS_PREFIX AVREL_WINDOWS_PREFIX windows-current)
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
# The prefix is this platform's system folder, as /usr is on Linux: header-only
# libraries (Asio) are included without a package, and libraries named alone
# are found there.
set(CMAKE_C_STANDARD_INCLUDE_DIRECTORIES "${AVREL_WINDOWS_PREFIX}/include")
set(CMAKE_CXX_STANDARD_INCLUDE_DIRECTORIES "${AVREL_WINDOWS_PREFIX}/include")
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
# gcc 12 for mingw defines std::type_info::operator== inline in C++23 and again
# in the static libstdc++ (gcc bug 110572): the two are the same comparison.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -L${AVREL_WINDOWS_PREFIX}/lib -Wl,--allow-multiple-definition")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")

# LLVM's linker in its MinGW mode (the one the clang tree links with): the
# binutils one takes minutes for a test program, most of a build whose compiles
# the cache serves. gcc's own -fuse-ld=lld looks only beside the binutils
# linker, so a spec file names it. LLVM's linker reads no linker scripts: ICU's
# common library is named itself, its data beside it on every link (an archive
# is searched wherever it stands on the line, and only what is used is taken).
# The fake X-Plane host's library (the one shared library) keeps the binutils
# linker: it exports everything but its static libraries' symbols, which only
# that linker's --exclude-libs says.
find_program(AVREL_MINGW_LLD NAMES ld.lld-16 ld.lld NO_CMAKE_FIND_ROOT_PATH)
if(AVREL_MINGW_LLD)
  file(WRITE "${CMAKE_BINARY_DIR}/mingw-lld.specs" "*linker:\n${AVREL_MINGW_LLD}\n\n")
  set(ICU_UC_LIBRARY_RELEASE "${AVREL_WINDOWS_PREFIX}/lib/libsicuuc.a" CACHE FILEPATH "ICU's common library")
  # While the libraries themselves are built, those before ICU link without it.
  set(icu_data "")
  if(EXISTS "${AVREL_WINDOWS_PREFIX}/lib/libsicudt.a")
    set(icu_data " ${AVREL_WINDOWS_PREFIX}/lib/libsicudt.a")
  endif()
  foreach(kind EXE MODULE)
    string(APPEND CMAKE_${kind}_LINKER_FLAGS_INIT " -specs=${CMAKE_BINARY_DIR}/mingw-lld.specs${icu_data}")
  endforeach()
endif()

# Test programs and anything else CMake runs go through Wine, quietly, in the
# Wine prefix the scripts keep outside the clone (scripts/windows-tree).
find_program(AVREL_WINE NAMES wine64 wine PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(AVREL_WINE)
  avrel_cache_default(AVREL_WINEPREFIX WINEPREFIX wine)
  set(CMAKE_CROSSCOMPILING_EMULATOR env WINEPREFIX=${AVREL_WINEPREFIX} WINEDEBUG=-all ${AVREL_WINE})
endif()
