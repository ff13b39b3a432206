quorvex_bench(edit_sizes_bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/edit_sizes_bench.cc
  DEPS quorvex_edit_json quorvex_edit_toml quorvex_edit_yaml quorvex_testsupport)
quorvex_edit_bench(edit_sizes_bench)
