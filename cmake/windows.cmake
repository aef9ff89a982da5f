# The real 32-bit Windows executable, quorvel.exe, from the same program sources as the Linux
# build, with the system's headers and import libraries instead of winlayer/. Included by the
# root CMakeLists.txt when the toolchain targets Windows (cmake/mingw-i686.cmake).
enable_language(RC)

# The warning flags of the root file are for the compilers; windres takes no such options.
get_property(QUORVEL_DIRECTORY_OPTIONS DIRECTORY PROPERTY COMPILE_OPTIONS)
list(TRANSFORM QUORVEL_DIRECTORY_OPTIONS REPLACE "^(.+)$" "$<$<COMPILE_LANGUAGE:C,CXX>:\\1>")
set_property(DIRECTORY PROPERTY COMPILE_OPTIONS ${QUORVEL_DIRECTORY_OPTIONS})

file(GLOB QUORVEL_SOURCES CONFIGURE_DEPENDS
     ${CMAKE_SOURCE_DIR}/app/*.cpp ${CMAKE_SOURCE_DIR}/lookup/*.cpp
     ${CMAKE_SOURCE_DIR}/dialogs/*.cpp)

add_executable(quorvel WIN32
  ${QUORVEL_SOURCES}
  ${CMAKE_SOURCE_DIR}/ctl3d/ctl3d.cpp
  ${CMAKE_SOURCE_DIR}/ctl3d/ctl3d_win32.cpp
  ${QUORVEL_RC})
set_target_properties(quorvel PROPERTIES OUTPUT_NAME quorvel SUFFIX .exe
                      RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
# The resource script finds resource_ids.h and the icon file on this path, as our own resource
# compiler does on Linux.
target_include_directories(quorvel PRIVATE
  ${CMAKE_SOURCE_DIR}/app ${CMAKE_SOURCE_DIR}/lookup ${CMAKE_SOURCE_DIR}/dialogs
  ${CMAKE_SOURCE_DIR}/res ${CMAKE_SOURCE_DIR}/ctl3d)
# The icon is read by windres, which CMake's dependency scan of the script does not see.
file(GLOB QUORVEL_RESOURCE_FILES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/res/*)
set_source_files_properties(${QUORVEL_RC} PROPERTIES
                            OBJECT_DEPENDS "${QUORVEL_RESOURCE_FILES}")

# The window and dialog procedures are exported by their plain names (MainWndProc, not
# _MainWndProc@16): the .def file lists the plain names, the stdcall fix-up binds each to its
# decorated symbol without a warning, and --kill-at keeps any decoration out of the table.
set(QUORVEL_DEF_FILE ${CMAKE_SOURCE_DIR}/res/quorvel.def)
target_link_options(quorvel PRIVATE
  ${QUORVEL_DEF_FILE} -Wl,--enable-stdcall-fixup -Wl,--kill-at
  # No runtime DLL beyond the system's own: libgcc, libstdc++ and the C++ runtime's helpers
  # are linked in.
  -static -static-libgcc -static-libstdc++)
set_target_properties(quorvel PROPERTIES LINK_DEPENDS ${QUORVEL_DEF_FILE})
target_link_libraries(quorvel PRIVATE user32 gdi32 kernel32 wsock32)

# The program's behaviour tests for Windows, run under Wine (make windows-test).
option(QUORVEL_WINDOWS_TESTS "Build the behaviour suite for Windows (needs the posix thread model)" OFF)
if(QUORVEL_WINDOWS_TESTS)
  enable_testing()
  add_subdirectory(tests/windows)
endif()
