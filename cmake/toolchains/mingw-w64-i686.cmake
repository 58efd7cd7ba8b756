# Windows, 32-bit (i686), with Debian's MinGW-w64: the modelling host of the
# module is a 32-bit program.
set(VGFEXP_MINGW_TRIPLE i686-w64-mingw32)
set(VGFEXP_MINGW_PROCESSOR x86)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
