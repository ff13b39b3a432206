quorvex_bench(edit_file_bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/edit_file_bench.cc
  DEPS quorvex_edit_file quorvex_platform_fs_fake quorvex_testsupport)
