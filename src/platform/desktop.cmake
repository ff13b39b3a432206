quorvex_library(platform_desktop
  SOURCES ${quorvex_os}/desktop.cc
  DEPS quorvex_core quorvex_platform_environment quorvex_platform_known_folders ${quorvex_os_deps})

if(quorvex_os STREQUAL "windows")
  quorvex_test(platform_desktop_test
    SOURCES ${quorvex_os}/desktop_test.cc
    DEPS quorvex_platform_desktop quorvex_testsupport)
endif()
