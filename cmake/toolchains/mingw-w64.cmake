# Cross-compiling for Windows with Debian's MinGW-w64 (the POSIX-thread
# variant of GCC, as the C++ runtime's threads need it). Included by the
# per-architecture toolchain files, which set VGFEXP_MINGW_TRIPLE and
# VGFEXP_MINGW_PROCESSOR first.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR ${VGFEXP_MINGW_PROCESSOR})

find_program(CMAKE_C_COMPILER NAMES ${VGFEXP_MINGW_TRIPLE}-gcc-posix ${VGFEXP_MINGW_TRIPLE}-gcc
             REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${VGFEXP_MINGW_TRIPLE}-g++-posix ${VGFEXP_MINGW_TRIPLE}-g++
             REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${VGFEXP_MINGW_TRIPLE}-windres REQUIRED)

# The libraries built for this target by scripts/windows-deps.sh (zlib,
# minizip, Assimp, GoogleTest, and the header-only libraries staged beside
# them). The script keeps `current` pointing at the build for the present
# sources.
if(NOT DEFINED VGFEXP_WINDEPS_PREFIX)
  if(DEFINED ENV{VGFEXP_WINDEPS_PREFIX})
    set(VGFEXP_WINDEPS_PREFIX "$ENV{VGFEXP_WINDEPS_PREFIX}")
  elseif(DEFINED ENV{XDG_CACHE_HOME} AND NOT "$ENV{XDG_CACHE_HOME}" STREQUAL "")
    set(VGFEXP_WINDEPS_PREFIX "$ENV{XDG_CACHE_HOME}/vgfexp/${VGFEXP_MINGW_TRIPLE}/current")
  else()
    set(VGFEXP_WINDEPS_PREFIX "$ENV{HOME}/.cache/vgfexp/${VGFEXP_MINGW_TRIPLE}/current")
  endif()
endif()
set(CMAKE_FIND_ROOT_PATH /usr/${VGFEXP_MINGW_TRIPLE} ${VGFEXP_WINDEPS_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Test programs run under Wine: gtest_discover_tests and ctest put this in
# front of every command that runs a built program.
find_program(VGFEXP_WINE NAMES wine64 wine PATHS /usr/lib/wine NO_DEFAULT_PATH)
find_program(VGFEXP_WINE NAMES wine64 wine)
if(VGFEXP_WINE)
  # Wine's own diagnostics (no display, no sound) stay out of the tests' output.
  set(CMAKE_CROSSCOMPILING_EMULATOR /usr/bin/env WINEDEBUG=-all ${VGFEXP_WINE})
endif()

# The C++ runtime and the thread library go into each program and DLL
# (system DLLs stay DLLs), so that what is built runs without MinGW's
# runtime DLLs beside it. The static Assimp names zlib and minizip by their
# library names only, found in the prefix.
foreach(kind EXE SHARED MODULE)
  set(CMAKE_${kind}_LINKER_FLAGS_INIT "-static -L${VGFEXP_WINDEPS_PREFIX}/lib")
endforeach()
# The prefix's libxml2 is a static library: its headers must not ask for
# DLL imports.
set(CMAKE_CXX_FLAGS_INIT "-DLIBXML_STATIC")
set(CMAKE_C_FLAGS_INIT "-DLIBXML_STATIC")
