quorvex_bench(agents_relay_bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/agents_relay_bench.cc
          ${CMAKE_CURRENT_LIST_DIR}/opencode_bench.cc
          ${CMAKE_CURRENT_LIST_DIR}/openclaw_bench.cc
  DEPS quorvex_agents_manager_testing)
