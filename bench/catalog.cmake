quorvex_bench(catalog_bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/catalog_bench.cc
  DEPS quorvex_catalog quorvex_fake_relay)
