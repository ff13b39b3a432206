quorvex_bench(agents_cline_bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/cline_bench.cc
  DEPS quorvex_agents quorvex_agents_manager_testing quorvex_testsupport)
