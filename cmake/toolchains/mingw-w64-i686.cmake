# Cross build for 32-bit Windows with Debian's MinGW-w64 (g++-mingw-w64-i686):
#   cmake -S . -B build-win32 -G Ninja \
#     -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/mingw-w64-i686.cmake
# The executables are linked statically, so that they need no DLL beside
# the system's own.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)

set(VORLASK_MINGW_TRIPLE i686-w64-mingw32)
# The posix thread model: GoogleTest needs std::mutex, which GCC 12 offers
# in no other. Its thread library is linked in statically like the rest.
set(CMAKE_C_COMPILER ${VORLASK_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VORLASK_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${VORLASK_MINGW_TRIPLE}-windres)

# Headers and libraries come from the MinGW tree only, never from the host's
# /usr/include or /usr/lib; programs (the compilers' helpers) from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${VORLASK_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
