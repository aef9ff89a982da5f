# The Windows toolchain with the posix thread model (Debian package g++-mingw-w64-i686-posix),
# for the behaviour suite that runs under Wine: GoogleTest and the tests' own threads need
# std::thread, which the win32 thread model compiler lacks.
#   cmake -S . -B build-wintest -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686-posix.cmake \
#         -DQUORVEL_WINDOWS_TESTS=ON
include(${CMAKE_CURRENT_LIST_DIR}/mingw-i686.cmake)
set(CMAKE_C_COMPILER ${QUORVEL_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QUORVEL_MINGW_PREFIX}-g++-posix)
