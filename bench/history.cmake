quorvex_bench(history_bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/history_bench.cc
  DEPS quorvex_history_fixture quorvex_proc quorvex_secret)
