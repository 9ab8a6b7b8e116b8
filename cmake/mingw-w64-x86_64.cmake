# Cross build for the home platform (64-bit) with mingw-w64 on Debian.
#
#   cmake -S . -B build/home -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
#         -DCMAKE_BUILD_TYPE=Release [-DVX_NATIVE_BUILD_DIR=build/release]
#
# The posix thread model of the compilers is used: its C++ runtime has
# std::thread, std::mutex and std::condition_variable (the win32 model of
# GCC 12 lacks them). Everything the programs need from the C and C++
# runtimes (and the threads library beneath them) is linked in statically,
# so a built file imports system libraries only.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(VX_MINGW_PREFIX x86_64-w64-mingw32)
find_program(CMAKE_C_COMPILER NAMES ${VX_MINGW_PREFIX}-gcc-posix ${VX_MINGW_PREFIX}-gcc REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${VX_MINGW_PREFIX}-g++-posix ${VX_MINGW_PREFIX}-g++ REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${VX_MINGW_PREFIX}-windres REQUIRED)
find_program(VX_MINGW_OBJDUMP NAMES ${VX_MINGW_PREFIX}-objdump)

set(CMAKE_FIND_ROOT_PATH /usr/${VX_MINGW_PREFIX})
# Programs run during the build are the build machine's; libraries and
# headers are the target's only.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Static runtimes: libgcc, libstdc++ and winpthread go into each program and
# library, so nothing beyond the system's own libraries is needed beside them.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
