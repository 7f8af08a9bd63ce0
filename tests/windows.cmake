# The tests of the Windows build, run through Wine by ctest (the toolchain's emulator,
# scripts/wine-run). Each program runs as one test: under Wine a process costs a good part
# of a second, so the cases are not started one by one. Left out: the cases that compare
# with giflib or read PNGs with libpng (no Windows build of either here; the Linux run
# keeps them) and those that need a window server (the end-to-end script below has one).
function(umbrex_windows_test name)
  add_executable(${name} ${ARGN})
  target_link_libraries(${name} PRIVATE anigif host GTest::gtest GTest::gtest_main)
  target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  target_compile_definitions(${name} PRIVATE UMBREX_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  add_test(NAME ${name} COMMAND ${name} --gtest_brief=1)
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
  host/text/test_font.cpp
  host/forms/test_forms.cpp
  host/display/test_window_id.cpp
  host/files/test_files.cpp
)

umbrex_windows_test(test_anigif
  anigif/test_parser.cpp
  anigif/test_frame_store.cpp
  anigif/test_frames.cpp
  anigif/test_render.cpp
  anigif/test_clock.cpp
  anigif/test_members.cpp
  anigif/test_robustness.cpp
)

umbrex_windows_test(test_app app/test_umbrex.cpp app/test_options.cpp app/test_playlist.cpp
  app/test_switches.cpp app/test_config_write.cpp)
target_link_libraries(test_app PRIVATE umbrex_app)
