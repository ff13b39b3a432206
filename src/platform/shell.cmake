quorvex_library(platform_shell
  SOURCES linux/shell.cc
  DEPS quorvex_core quorvex_platform_process)

quorvex_test(platform_shell_test
  SOURCES linux/shell_test.cc
  DEPS quorvex_platform_shell quorvex_testsupport)
