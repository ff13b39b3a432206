quorvex_library(platform_environment
  SOURCES ${quorvex_os}/environment.cc
  DEPS quorvex_core ${quorvex_os_deps})
