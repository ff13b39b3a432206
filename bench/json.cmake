quorvex_bench(json_bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/json_bench.cc
  DEPS quorvex_edit_json quorvex_testsupport)
quorvex_edit_bench(json_bench)
