quorvex_library(platform_services
  SOURCES services.cc linux/services.cc
  DEPS quorvex_core)
