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

# giflib, the oracle the decoder, export and LZW tests compare with, has no Windows build in
# Debian either: its library's seven files are built here from its 5.2.1 release, checked by
# its hash, out of the shared folder beside the checkout (UMBREX_SHARED names another). A
# build downloads nothing: without the tarball, the tests that compare with giflib are left
# out of the Windows build (tests/windows.cmake says which) and the rest run.
if(DEFINED ENV{UMBREX_SHARED} AND NOT "$ENV{UMBREX_SHARED}" STREQUAL "")
  set(shared_dir "$ENV{UMBREX_SHARED}")
else()
  set(shared_dir "${PROJECT_SOURCE_DIR}/../shared")
endif()
set(UMBREX_GIFLIB_TARBALL "${shared_dir}/third_party/giflib_5.2.1.orig.tar.gz"
  CACHE FILEPATH "giflib 5.2.1's release tarball, for the Windows tests")
if(EXISTS "${UMBREX_GIFLIB_TARBALL}")
  include(FetchContent)
  FetchContent_Declare(giflib URL "${UMBREX_GIFLIB_TARBALL}"
    URL_HASH SHA256=31da5562f44c5f15d63340a09a4fd62b48c45620cd302f77a6d9acf0077879bd
    DOWNLOAD_EXTRACT_TIMESTAMP TRUE)
  FetchContent_GetProperties(giflib)
  if(NOT giflib_POPULATED)
    FetchContent_Populate(giflib)
  endif()
  add_library(giflib_oracle STATIC EXCLUDE_FROM_ALL
    ${giflib_SOURCE_DIR}/dgif_lib.c ${giflib_SOURCE_DIR}/egif_lib.c ${giflib_SOURCE_DIR}/gifalloc.c
    ${giflib_SOURCE_DIR}/gif_err.c ${giflib_SOURCE_DIR}/gif_hash.c ${giflib_SOURCE_DIR}/openbsd-reallocarray.c
    ${giflib_SOURCE_DIR}/quantize.c)
  target_include_directories(giflib_oracle SYSTEM PUBLIC ${giflib_SOURCE_DIR})
  target_compile_options(giflib_oracle PRIVATE -w)
  add_library(GIF::GIF ALIAS giflib_oracle)
endif()
