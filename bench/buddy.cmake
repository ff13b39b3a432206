quorvex_bench(buddy_bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/buddy_bench.cc
  DEPS quorvex_agents_manager_testing)
