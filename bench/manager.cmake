quorvex_bench(manager_bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/manager_bench.cc
  DEPS quorvex_agents_manager_testing)
target_include_directories(manager_bench PRIVATE ${PROJECT_SOURCE_DIR})
