quorvex_library(platform_loopback
  SOURCES linux/loopback.cc
  DEPS quorvex_core Threads::Threads)

quorvex_test(platform_loopback_test
  SOURCES linux/loopback_test.cc
  DEPS quorvex_platform_loopback)
