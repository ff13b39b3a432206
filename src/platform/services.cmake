quorvex_library(platform_services
  SOURCES services.cc ${quorvex_os}/services.cc
  DEPS quorvex_core ${quorvex_os_deps})
