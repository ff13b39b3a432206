# The tray and the hidden window of the Windows program; the GTK shell has its own tray. The
# fake is built on every system: the portable tray shell is tested with it.
quorvex_library(platform_tray_fake
  SOURCES fake/tray.cc
  DEPS quorvex_core)

if(NOT WIN32)
  return()
endif()

quorvex_library(platform_tray
  SOURCES ${quorvex_os}/tray.cc
  DEPS quorvex_core ${quorvex_os_deps} user32 shell32)

# The tray needs a desktop with a tray, which the tests' shared Wine prefix (its null display
# driver) has not: tests/windows/browser_road.sh runs this on a virtual display of its own.
add_executable(platform_tray_test ${quorvex_os}/tray_test.cc)
target_link_libraries(platform_tray_test PRIVATE quorvex_platform_tray GTest::gmock GTest::gtest_main)
