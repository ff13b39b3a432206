quorvex_library(platform_process
  SOURCES linux/process.cc
  DEPS quorvex_core)

quorvex_test(platform_process_test
  SOURCES linux/process_test.cc
  DEPS quorvex_platform_process quorvex_testsupport)
