quorvex_bench(backup_bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/backup_bench.cc
  DEPS quorvex_backup quorvex_testsupport)
