quorvex_library(platform_userenv
  SOURCES ${quorvex_os}/userenv.cc
  DEPS quorvex_core ${quorvex_os_deps})
