# The libraries the platform layer links with that are found through pkg-config, found the
# same way when the project is built and when a program uses the installed package (the
# package's UmbrexConfig.cmake includes this file). The imported targets carry an UMBREX_
# prefix so that they never meet a program's own PkgConfig:: targets.
#
# Sets UMBREX_PKG_TARGETS to the targets and UMBREX_PKG_MISSING to the modules not found.
set(UMBREX_PKG_TARGETS)
set(UMBREX_PKG_MISSING)
foreach(module IN ITEMS sdl2 libturbojpeg libpng freetype2 fontconfig libcurl wayland-client)
  string(TOUPPER "UMBREX_${module}" prefix)
  pkg_check_modules(${prefix} QUIET IMPORTED_TARGET ${module})
  if(${prefix}_FOUND)
    list(APPEND UMBREX_PKG_TARGETS PkgConfig::${prefix})
  else()
    list(APPEND UMBREX_PKG_MISSING ${module})
  endif()
endforeach()
