quorvex_bench(uninstall_bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/uninstall_bench.cc
  DEPS quorvex_uninstall quorvex_testsupport)
