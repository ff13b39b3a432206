quorvex_bench(netx_bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/netx_bench.cc
  DEPS quorvex_netx quorvex_fake_relay)
