quorvex_bench(toml_bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/toml_bench.cc
  DEPS quorvex_edit_toml)
quorvex_edit_bench(toml_bench)
