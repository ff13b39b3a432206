quorvex_bench(versions_bench
  SOURCES versions_bench.cc
  DEPS quorvex_versions quorvex_fake_relay)
