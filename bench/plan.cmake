quorvex_bench(plan_bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/plan_bench.cc
  DEPS quorvex_plan)
