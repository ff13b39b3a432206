quorvex_bench(agents_lifecycle_bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/agents_lifecycle_bench.cc
  DEPS quorvex_services quorvex_testhost quorvex_history_fixture quorvex_testsupport quorvex_process_env
       GTest::gtest)
