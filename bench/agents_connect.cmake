quorvex_bench(agents_connect_bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/agents_connect_bench.cc
  DEPS quorvex_services quorvex_agents_manager_testing quorvex_fake_relay quorvex_testsupport
       GTest::gtest)
target_include_directories(agents_connect_bench PRIVATE ${PROJECT_SOURCE_DIR})
