quorvex_library(edit_file
  SOURCES file.cc
  DEPS quorvex_filememo quorvex_steady quorvex_platform_fs quorvex_core)
