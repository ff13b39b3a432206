quorvex_bench(desktop_bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/desktop_bench.cc
  DEPS quorvex_desktop quorvex_testsupport)
