# The Windows download, quorvel-VERSION-win32.zip (make windows-package): quorvel.exe beside a
# README.txt for Windows users, with no folder around them. Included by the root
# CMakeLists.txt after the Windows build (cmake/windows.cmake).
install(TARGETS quorvel RUNTIME DESTINATION .)
install(FILES doc/windows/README.txt DESTINATION .)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME quorvel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME quorvel-${PROJECT_VERSION}-win32)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
include(CPack)
