# Debian packages, one per install component, made by CPack's DEB generator from a build
# configured for the prefix /usr (scripts/package does it all and writes them to dist/):
#   Saver       -> umbrex         the screen saver, bin/umbrex and the hack, with what the
#                                 daemons, desktops and man look for
#   Tool        -> anigif         the command-line tool and its manual page
#   Development -> libumbrex-dev  the static libraries, headers, CMake package, pkg-config
# The version is the version block's (version.cmake) with a Debian revision. Depends of
# the two programs come from dpkg-shlibdeps on what they link; those of libumbrex-dev are
# the packages owning the pkg-config modules anigif.pc requires, asked of dpkg here.
include(${PROJECT_SOURCE_DIR}/packaging/version.cmake)

set(UMBREX_DEB_REVISION 1 CACHE STRING "The Debian revision of the packages")
set(UMBREX_DEB_MAINTAINER "Umbrex maintainers <maintainers@umbrex.invalid>" CACHE STRING
  "The Maintainer of the Debian packages, as \"Name <address>\"")
set(UMBREX_DEB_VERSION "${UMBREX_FILE_VERSION}-${UMBREX_DEB_REVISION}")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME umbrex)
set(CPACK_PACKAGE_VERSION ${UMBREX_FILE_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL Saver Tool Development)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${UMBREX_DEB_REVISION})
set(CPACK_DEBIAN_PACKAGE_SOURCE umbrex)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${UMBREX_DEB_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)

set(CPACK_DEBIAN_SAVER_PACKAGE_NAME umbrex)
set(CPACK_DEBIAN_SAVER_PACKAGE_SECTION x11)
set(CPACK_DEBIAN_SAVER_PACKAGE_SHLIBDEPS ON)
# The scene's text is laid out for Arial, which fontconfig gives as the metric-compatible
# Liberation Sans; without it another face draws the clock, in other widths.
set(CPACK_DEBIAN_SAVER_PACKAGE_RECOMMENDS fonts-liberation2)
set(CPACK_DEBIAN_SAVER_PACKAGE_SUGGESTS "xscreensaver | xsecurelock")
set(CPACK_DEBIAN_SAVER_DESCRIPTION "screen saver with an animated aurora, the time and the date
Umbrex fills the screen with an animated aurora under a crescent moon, with
the time to its left and the date to its right, refreshed every second; on
the 5th, 10th, 15th, 20th, 25th and 30th of the month a larger picture shows
in the centre. Given GIFs of your own (a folder, files or web addresses), it
plays them in place of its animation.

It runs as a hack of XScreenSaver or under xsecurelock, drawing into the
window the daemon gives it, or as the umbrex command on a full-screen window
of its own that any key, a click or moving the pointer ends.")

set(CPACK_DEBIAN_TOOL_PACKAGE_NAME anigif)
set(CPACK_DEBIAN_TOOL_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_TOOL_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_TOOL_DESCRIPTION "inspect, export and play animated GIFs
anigif runs the ucAniGIF player component from the command line: info
describes a GIF's structure (its screen, colour tables, loops, frames and
where the stream ends, damaged files too), frames and frame write the frames
as shown as PNG pictures, export writes one frame as a GIF, and play shows
the animation in a window. A file, standard input or an http or https
address can be read.")

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libumbrex-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION "animated-GIF player component (development files)
Static libraries and headers of ucAniGIF, an animated-GIF player control,
with the platform layer it runs on (windows, a message loop with timers, a
raster layer, pictures, text and a downloader), and of the frames library,
which gives the frames of a GIF as the player shows them without a window,
fonts or network.

A program finds them with find_package(Umbrex CONFIG) (Umbrex::anigif,
Umbrex::host, Umbrex::frames) or with pkg-config (anigif, anigif-frames).")

# libumbrex-dev: pkg-config itself, and the package of each module anigif.pc requires.
file(STRINGS ${PROJECT_SOURCE_DIR}/cmake/anigif.pc.in requires REGEX "^Requires:")
string(REGEX REPLACE "^Requires:[ ]*" "" requires "${requires}")
separate_arguments(requires UNIX_COMMAND "${requires}")
set(dev_depends pkg-config)
find_program(UMBREX_DPKG_QUERY dpkg-query)
if(UMBREX_DPKG_QUERY)
  foreach(module IN LISTS requires)
    execute_process(COMMAND ${PKG_CONFIG_EXECUTABLE} --variable=pcfiledir ${module}
      OUTPUT_VARIABLE pc_dir OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE status)
    if(status EQUAL 0)
      execute_process(COMMAND ${UMBREX_DPKG_QUERY} -S ${pc_dir}/${module}.pc
        OUTPUT_VARIABLE owner OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE status ERROR_QUIET)
    endif()
    if(NOT status EQUAL 0)
      message(WARNING "libumbrex-dev: no Debian package holds the pkg-config module ${module}")
      continue()
    endif()
    string(REGEX REPLACE "[:,].*" "" owner "${owner}")
    list(APPEND dev_depends ${owner})
  endforeach()
endif()
list(REMOVE_DUPLICATES dev_depends)
list(JOIN dev_depends ", " CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS)

# What a Debian package has beside the install (packaging/deb/finish.cmake adds it):
# the changelog and the copyright file in each package's doc folder, the lintian tags
# kept, manual pages gzipped.
execute_process(COMMAND date -u -R -d "${UMBREX_RELEASE_DATE} 12:00" OUTPUT_VARIABLE UMBREX_DEB_DATE
  OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
configure_file(${PROJECT_SOURCE_DIR}/packaging/deb/changelog.in ${PROJECT_BINARY_DIR}/deb/changelog @ONLY)
set(CPACK_UMBREX_CHANGELOG ${PROJECT_BINARY_DIR}/deb/changelog)
set(CPACK_UMBREX_COPYRIGHT ${PROJECT_SOURCE_DIR}/packaging/deb/copyright)
set(CPACK_UMBREX_LINTIAN_OVERRIDES ${PROJECT_SOURCE_DIR}/packaging/deb/lintian-overrides)
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/packaging/deb/finish.cmake)

include(CPack)
