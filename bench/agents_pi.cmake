quorvex_bench(agents_pi_bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/agents_pi_bench.cc
  DEPS quorvex_agents_manager_testing)
