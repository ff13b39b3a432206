quorvex_library(platform_shortcut
  SOURCES linux/shortcut.cc
  DEPS quorvex_core)
