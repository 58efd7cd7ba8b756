# Windows, 64-bit (x86_64), with Debian's MinGW-w64.
set(VGFEXP_MINGW_TRIPLE x86_64-w64-mingw32)
set(VGFEXP_MINGW_PROCESSOR x86_64)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
