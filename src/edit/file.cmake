quorvex_library(edit_file
  SOURCES file.cc
  DEPS quorvex_filememo quorvex_steady quorvex_platform_fs quorvex_core)

quorvex_test(edit_file_test
  SOURCES file_test.cc
  DEPS quorvex_edit_file quorvex_platform_fs_fake quorvex_testsupport)
