# 64-bit Windows: the same modules and host, for machines that run only 64-bit code.
set(MINGW_ARCH x86_64)
include(${CMAKE_CURRENT_LIST_DIR}/mingw_toolchain.cmake)
