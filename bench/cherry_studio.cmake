quorvex_bench(cherry_studio_bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/cherry_studio_bench.cc
  DEPS quorvex_agents quorvex_agents_manager_testing quorvex_testsupport)
