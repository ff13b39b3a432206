quorvex_bench(yaml_bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/yaml_bench.cc
  DEPS quorvex_edit_yaml quorvex_yaml quorvex_testsupport)
quorvex_edit_bench(yaml_bench)
