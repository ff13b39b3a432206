quorvex_library(platform_terminal
  SOURCES terminal.cc linux/terminal.cc
  DEPS quorvex_core Threads::Threads)

quorvex_test(platform_terminal_test
  SOURCES terminal_test.cc
  DEPS quorvex_platform_terminal quorvex_testsupport)
