# What the Windows build needs beyond the toolchain: GoogleTest built from the sources
# Debian ships (there is no mingw build of it), and the platform libraries the Windows
# side of host/ links.
if(UMBREX_SANITIZE OR UMBREX_FUZZ)
  message(FATAL_ERROR "The sanitizer and fuzzing builds are Linux builds")
endif()
set(UMBREX_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest's sources (Debian: libgtest-dev)")
if(NOT EXISTS ${UMBREX_GTEST_SOURCE}/CMakeLists.txt)
  message(FATAL_ERROR "GoogleTest's sources not found in ${UMBREX_GTEST_SOURCE} (Debian: libgtest-dev)")
endif()
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
add_subdirectory(${UMBREX_GTEST_SOURCE} ${PROJECT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)

# Unicode entry points throughout (CreateFileW, not CreateFileA), Windows 10 APIs.
add_compile_definitions(UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0A00 WINVER=0x0A00)
