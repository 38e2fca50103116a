# Cross-builds the installer for 64-bit Windows with mingw-w64 (the flavour the tests run under wine64).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(DUOVAULT_MINGW_PREFIX x86_64-w64-mingw32)
# GoogleTest, built for the tests of this flavour, needs the posix thread model (std::mutex).
set(DUOVAULT_MINGW_THREADS posix)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
