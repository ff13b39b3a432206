quorvex_bench(services_bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/services_bench.cc
  DEPS quorvex_services)
