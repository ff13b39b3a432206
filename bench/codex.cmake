quorvex_bench(codex_bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/codex_bench.cc
  DEPS quorvex_agents quorvex_agents_manager_testing quorvex_edit_toml quorvex_testsupport)
