quorvex_bench(update_bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/update_bench.cc
  DEPS quorvex_update quorvex_fake_relay quorvex_testsupport)
