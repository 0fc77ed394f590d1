# Cross-build for 64-bit Windows with mingw-w64 (posix thread model: the
# win32 one has no std::thread). Used by the project and by the script that
# cross-builds the native libraries (scripts/dependances-windows.sh).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

# Libraries and headers come from the mingw-w64 root and the prefix of the
# cross-built libraries; programs (pkg-config, Python) from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32 ${NUVEXO_PREFIXE_WINDOWS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES NUVEXO_PREFIXE_WINDOWS)

# Windows 10 and later: the console's virtual-terminal mode, BCrypt.
add_compile_definitions(_WIN32_WINNT=0x0A00 WINVER=0x0A00)
# One self-contained .exe: no libstdc++, libgcc or winpthread DLL to ship.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Tests run under wine (see scripts/tester-windows.sh).
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
