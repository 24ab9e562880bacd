# CMake toolchain for cross-building the Windows DLL on Linux with mingw-w64
# (x86_64, POSIX thread model). Use: cmake -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw64.cmake
#
# The POSIX-thread compilers are chosen because the win32 thread model lacks
# std::thread and std::mutex in GCC 12; winpthread is then linked statically
# (see WindowsModule.cmake) so the DLL imports only system libraries.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(QOR_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER   ${QOR_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QOR_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER  ${QOR_MINGW_TRIPLE}-windres)

# Static GLEW made by scripts/build_glew_mingw.sh; override when it lives elsewhere.
get_filename_component(_qor_repo_dir "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
set(QOR_GLEW_MINGW_ROOT "${_qor_repo_dir}/build-deps/glew-mingw"
    CACHE PATH "Static GLEW for mingw (include/GL, lib/libglew32s.a)")

# Headers and libraries come only from the mingw sysroot and the GLEW build;
# build tools (programs) come from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${QOR_MINGW_TRIPLE} "${QOR_GLEW_MINGW_ROOT}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Lets ctest run Windows test executables when Wine is installed.
find_program(QOR_WINE NAMES wine64 wine)
if(QOR_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR "${QOR_WINE}")
endif()
