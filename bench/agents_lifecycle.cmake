quorvex_bench(agents_lifecycle_bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/agents_lifecycle_bench.cc
  DEPS quorvex_services quorvex_testhost quorvex_history_fixture quorvex_testsupport
       quorvex_agents_manager_testing quorvex_fake_relay
       GTest::gtest)
