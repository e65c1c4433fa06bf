# 32-bit Windows: the deliverable DLLs.
set(MINGW_ARCH i686)
include(${CMAKE_CURRENT_LIST_DIR}/mingw_toolchain.cmake)
