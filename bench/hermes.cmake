quorvex_bench(hermes_bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/hermes_bench.cc
  DEPS quorvex_agents quorvex_agents_manager_testing quorvex_testsupport)
