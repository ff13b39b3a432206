# The Windows program's message in place of its window; the Linux program has its window.
if(NOT WIN32)
  return()
endif()

quorvex_library(platform_notice
  SOURCES ${quorvex_os}/notice.cc
  DEPS quorvex_core ${quorvex_os_deps} user32)

quorvex_library(platform_notice_fake
  DEPS quorvex_platform_notice)

quorvex_test(platform_notice_test
  SOURCES ${quorvex_os}/notice_test.cc
  DEPS quorvex_platform_notice quorvex_testsupport)
