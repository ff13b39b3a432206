quorvex_bench(shell_bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/shell_bench.cc
  DEPS quorvex_shell_bridge quorvex_services)
