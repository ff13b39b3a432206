quorvex_library(platform_app_data
  SOURCES linux/app_data.cc
  DEPS quorvex_core quorvex_platform_environment)
