quorvex_library(platform_environment
  SOURCES linux/environment.cc
  DEPS quorvex_core)
