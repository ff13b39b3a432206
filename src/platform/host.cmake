quorvex_library(platform_host
  SOURCES ${quorvex_os}/host.cc
  DEPS quorvex_core ${quorvex_os_deps})
