# The installed library package: `cmake --install build --prefix P` (or with
# `--component Development`, the library alone) puts
#   include/umbrex/{anigif,host}/...     the public headers
#   lib/libumbrex-{anigif,host}.a
#   lib/cmake/Umbrex/                    find_package(Umbrex CONFIG): Umbrex::anigif, Umbrex::host
#   lib/pkgconfig/anigif.pc              pkg-config --cflags --libs anigif
#   lib/pkgconfig/anigif-frames.pc       the frames library alone (GifFrames)
# Both files find the installed tree relative to themselves, so a prefix can be moved.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)
include(${PROJECT_SOURCE_DIR}/packaging/version.cmake)

# The first three numbers of the version block.
string(REGEX MATCH "^[0-9]+\\.[0-9]+\\.[0-9]+" UMBREX_LIBRARY_VERSION "${UMBREX_VERSION_NUMBERS}")
set(package_dir ${CMAKE_INSTALL_LIBDIR}/cmake/Umbrex)

install(EXPORT UmbrexTargets NAMESPACE Umbrex:: DESTINATION ${package_dir} COMPONENT Development)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/UmbrexConfig.cmake.in
  ${PROJECT_BINARY_DIR}/UmbrexConfig.cmake INSTALL_DESTINATION ${package_dir})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/UmbrexConfigVersion.cmake
  VERSION ${UMBREX_LIBRARY_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/UmbrexConfig.cmake ${PROJECT_BINARY_DIR}/UmbrexConfigVersion.cmake
  ${CMAKE_CURRENT_LIST_DIR}/UmbrexDependencies.cmake DESTINATION ${package_dir} COMPONENT Development)

# From lib/pkgconfig (or wherever the library folder is) back up to the prefix.
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
  message(FATAL_ERROR "anigif.pc needs a library folder relative to the prefix, not ${CMAKE_INSTALL_LIBDIR}")
endif()
string(REGEX REPLACE "[^/]+" ".." UMBREX_PC_UP "${CMAKE_INSTALL_LIBDIR}/pkgconfig")
foreach(pc IN ITEMS anigif anigif-frames)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/${pc}.pc.in ${PROJECT_BINARY_DIR}/${pc}.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/${pc}.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT Development)
endforeach()
