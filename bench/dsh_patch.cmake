quorvex_bench(dsh_patch_bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/dsh_patch_bench.cc
  DEPS quorvex_edit_dsh_patch quorvex_yaml quorvex_testsupport)
