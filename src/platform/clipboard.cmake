# The Windows program's clipboard for the page in the browser; the GTK shell has its own.
if(NOT WIN32)
  return()
endif()

quorvex_library(platform_clipboard
  SOURCES ${quorvex_os}/clipboard.cc
  DEPS quorvex_core ${quorvex_os_deps} user32)
