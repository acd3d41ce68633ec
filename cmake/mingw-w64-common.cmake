# What both MinGW-w64 targets share; KORRIMO_MINGW_TRIPLET names the target.
set(CMAKE_C_COMPILER ${KORRIMO_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KORRIMO_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${KORRIMO_MINGW_TRIPLET}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${KORRIMO_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# One self-contained .exe: the C and C++ run-time and the thread library are
# linked in, so that Wine (or a bare Windows) needs no MinGW DLLs.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# ctest runs the test programs through Wine, in a Wine prefix of the build's
# own (cmake/wine-run).
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run)

# Debian has no Qt for MinGW-w64: the core and its tests only.
set(KORRIMO_CORE_ONLY ON CACHE BOOL "Build only the core library and its tests")
