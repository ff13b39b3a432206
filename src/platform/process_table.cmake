quorvex_library(platform_process_table
  SOURCES process_table.cc ${quorvex_os}/process_table.cc
  DEPS quorvex_core ${quorvex_os_deps})

quorvex_test(platform_process_table_test
  SOURCES ${quorvex_os}/process_table_test.cc
  DEPS quorvex_platform_process_table quorvex_testsupport)
