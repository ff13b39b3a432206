quorvex_library(platform_app_data
  SOURCES ${quorvex_os}/app_data.cc
  DEPS quorvex_core quorvex_platform_environment)
