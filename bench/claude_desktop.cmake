quorvex_bench(claude_desktop_bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/claude_desktop_bench.cc
  DEPS quorvex_agents quorvex_agents_manager_testing quorvex_testsupport)
