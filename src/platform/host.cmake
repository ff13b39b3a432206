quorvex_library(platform_host
  SOURCES linux/host.cc
  DEPS quorvex_core)
