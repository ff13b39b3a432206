quorvex_library(platform_desktop
  SOURCES linux/desktop.cc
  DEPS quorvex_core quorvex_platform_environment)
