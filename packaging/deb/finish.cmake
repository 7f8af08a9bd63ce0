# Run by CPack on the staged components before it packs them: what Debian asks of every
# package beyond the install itself. Each component's tree gets
#   usr/share/doc/<package>/copyright            the copyright file
#   usr/share/doc/<package>/changelog.Debian.gz  the changelog
#   usr/share/lintian/overrides/<package>        the lintian tags kept, with the reason
# and its manual pages gzipped. gzip -n keeps names and times out, so that the same
# source gives the same bytes.
find_program(gzip gzip REQUIRED)

function(gzip_into source destination)
  execute_process(COMMAND ${gzip} -9nc ${source} OUTPUT_FILE ${destination} COMMAND_ERROR_IS_FATAL ANY)
endfunction()

foreach(component IN LISTS CPACK_COMPONENTS_ALL)
  string(TOUPPER ${component} upper)
  set(package ${CPACK_DEBIAN_${upper}_PACKAGE_NAME})
  set(root ${CPACK_TEMPORARY_INSTALL_DIRECTORY}/${component}${CPACK_PACKAGING_INSTALL_PREFIX})
  if(NOT IS_DIRECTORY ${root})
    message(FATAL_ERROR "finish.cmake: no staged tree for ${component} at ${root}")
  endif()

  set(doc ${root}/share/doc/${package})
  file(MAKE_DIRECTORY ${doc})
  file(COPY_FILE ${CPACK_UMBREX_COPYRIGHT} ${doc}/copyright)
  gzip_into(${CPACK_UMBREX_CHANGELOG} ${doc}/changelog.Debian.gz)
  file(MAKE_DIRECTORY ${root}/share/lintian/overrides)
  file(COPY_FILE ${CPACK_UMBREX_LINTIAN_OVERRIDES} ${root}/share/lintian/overrides/${package})

  file(GLOB_RECURSE pages LIST_DIRECTORIES false ${root}/share/man/*)
  foreach(page IN LISTS pages)
    if(NOT IS_SYMLINK ${page} AND NOT page MATCHES "\\.gz$")
      gzip_into(${page} ${page}.gz)
      file(REMOVE ${page})
    endif()
  endforeach()
endforeach()
