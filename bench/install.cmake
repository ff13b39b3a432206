quorvex_bench(install_bench
  SOURCES install_bench.cc
  DEPS quorvex_install)
