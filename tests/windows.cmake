# The tests of the Windows build, run through Wine by ctest (the toolchain's emulator,
# scripts/wine-run). Each program runs as one test: under Wine a process costs a good part
# of a second, so the cases are not started one by one. giflib is built from its sources
# (cmake/Windows.cmake); PNGs are read with the platform's codecs. Left out: the cases
# that need a real HTTP library's server or TLS, and those that need a window server (the
# end-to-end script below has one).
#
# Without giflib's sources (cmake/Windows.cmake) the files whose cases compare with giflib
# are left out, and a skipped test says so.
set(left_out)
function(umbrex_windows_test name)
  set(sources ${ARGN})
  if(NOT TARGET GIF::GIF)
    foreach(source IN LISTS ARGN)
      file(STRINGS ${CMAKE_CURRENT_SOURCE_DIR}/${source} uses REGEX "#include .*(gif_lib\\.h|giflib_|lzw_oracle)")
      if(uses)
        list(REMOVE_ITEM sources ${source})
        list(APPEND left_out ${source})
      endif()
    endforeach()
    set(left_out ${left_out} PARENT_SCOPE)
  endif()
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE anigif host $<TARGET_NAME_IF_EXISTS:GIF::GIF> GTest::gtest GTest::gtest_main)
  target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  target_compile_definitions(${name} PRIVATE UMBREX_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  if(name STREQUAL test_host)
    # Beside an https server whose certificate nothing trusts, for the downloader's case.
    add_test(NAME ${name} COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/e2e/with_untrusted_https.sh
      ${PROJECT_SOURCE_DIR}/scripts/wine-run $<TARGET_FILE:${name}> --gtest_brief=1)
  else()
    add_test(NAME ${name} COMMAND ${name} --gtest_brief=1)
  endif()
  set_tests_properties(${name} PROPERTIES LABELS unit TIMEOUT 300)
endfunction()

umbrex_windows_test(test_gdi
  host/gdi/test_objects.cpp
  host/gdi/test_blit.cpp
  host/gdi/test_paint.cpp
)

umbrex_windows_test(test_host
  host/loop/test_loop.cpp
  host/props/test_props.cpp
  host/picture/test_picture.cpp
  host/picture/test_gif_lzw.cpp
  host/text/test_font.cpp
  host/forms/test_forms.cpp
  host/display/test_window_id.cpp
  host/files/test_files.cpp
  host/net/test_body_cache.cpp
  host/net/test_url.cpp
  host/net/test_system_downloader.cpp
)

umbrex_windows_test(test_anigif
  anigif/test_parser.cpp
  anigif/test_decoder.cpp
  anigif/test_frame_store.cpp
  anigif/test_frames.cpp
  anigif/test_render.cpp
  anigif/test_clock.cpp
  anigif/test_corpus_frames.cpp
  anigif/test_members.cpp
  anigif/test_export.cpp
  anigif/test_palette.cpp
  anigif/test_sources.cpp
  anigif/test_robustness.cpp
)

umbrex_windows_test(test_app app/test_umbrex.cpp app/test_options.cpp app/test_playlist.cpp
  app/test_user_gifs.cpp app/test_switches.cpp app/test_config_write.cpp)
target_link_libraries(test_app PRIVATE umbrex_app)
if(left_out)
  list(JOIN left_out " " left_out)
  set(why "giflib's sources are not at ${UMBREX_GIFLIB_TARBALL}: left out ${left_out}")
  message(WARNING "${why}")
  add_test(NAME giflib_comparisons COMMAND sh -c "echo \"$1\"; exit 77" sh "${why}")
  set_tests_properties(giflib_comparisons PROPERTIES LABELS unit SKIP_RETURN_CODE 77)
endif()
# The download cases serve from bare sockets.
target_link_libraries(test_host PRIVATE ws2_32)
target_link_libraries(test_anigif PRIVATE ws2_32)
target_link_libraries(test_app PRIVATE ws2_32)

# The end-to-end test: Umbrex.scr itself under Xvfb and Wine. Its screenshots are read by
# xshot of a Linux build (UMBREX_XSHOT), as the Linux end-to-end tests read theirs; the test
# fails, saying so, when there is none.
add_executable(win_helper e2e/win_helper.cpp)
target_link_libraries(win_helper PRIVATE umbrex_app)
target_link_options(win_helper PRIVATE -municode)
set(UMBREX_XSHOT "" CACHE FILEPATH "xshot of a Linux build, for the end-to-end test's screenshots")
add_test(NAME e2e_windows
  COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/e2e/windows_e2e.sh ${PROJECT_BINARY_DIR} ${UMBREX_XSHOT})
set_tests_properties(e2e_windows PROPERTIES LABELS e2e TIMEOUT 300 RUN_SERIAL TRUE)

# The installer, run silently under Wine: what it puts in place and what its uninstaller
# gives back.
if(TARGET windows_installer)
  add_test(NAME e2e_windows_installer
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/e2e/windows_installer_e2e.sh ${PROJECT_BINARY_DIR})
  # Alone: it starts from a copy of the build's Wine prefix, which another test running
  # there may be writing at that moment (the uninstall then failed with status 2).
  set_tests_properties(e2e_windows_installer PROPERTIES LABELS e2e TIMEOUT 180 RUN_SERIAL TRUE)
endif()
