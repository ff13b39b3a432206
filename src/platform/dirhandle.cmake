quorvex_library(platform_dirhandle
  SOURCES linux/dirhandle.cc
  DEPS quorvex_platform_fs)

quorvex_test(platform_dirhandle_test
  SOURCES linux/dirhandle_test.cc
  DEPS quorvex_platform_dirhandle quorvex_testsupport)
