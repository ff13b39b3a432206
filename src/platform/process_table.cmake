quorvex_library(platform_process_table
  SOURCES process_table.cc ${quorvex_os}/process_table.cc
  DEPS quorvex_core quorvex_platform_fs ${quorvex_os_deps})

quorvex_test(platform_process_table_test
  SOURCES ${quorvex_os}/process_table_test.cc
  DEPS quorvex_platform_process_table quorvex_testsupport)

if(WIN32)
  # The window program the tests start under desktop applications' names, beside the test
  # program.
  add_executable(platform_process_table_test_child windows/process_table_test_child.cc)
  target_link_libraries(platform_process_table_test_child PRIVATE quorvex_platform_arguments)
  add_dependencies(platform_process_table_test platform_process_table_test_child)
endif()
