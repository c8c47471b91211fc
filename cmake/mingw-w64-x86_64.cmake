# Cross-compiling the Qt-free core for 64-bit Windows with Debian's
# mingw-w64, posix thread model (std::thread and std::mutex need it), and
# running what it builds under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(KALDRA_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${KALDRA_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KALDRA_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${KALDRA_MINGW_TRIPLET}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${KALDRA_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The C++ runtime, libgcc and winpthreads linked in, so an .exe runs on its
# own: no DLLs to copy beside it or to put on Wine's path.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# ctest and the build start the Windows programs through Wine.
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
