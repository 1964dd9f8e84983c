# Cross build for 32-bit Windows (Orbhelm.exe), with the same toolchain family as the 64-bit build.
set(CMAKE_SYSTEM_PROCESSOR i686)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
