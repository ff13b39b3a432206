quorvex_library(platform_userenv
  SOURCES linux/userenv.cc
  DEPS quorvex_core)
