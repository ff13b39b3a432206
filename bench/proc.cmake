quorvex_bench(proc_bench
  SOURCES proc_bench.cc
  DEPS quorvex_proc)
