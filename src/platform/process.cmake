quorvex_library(platform_process
  SOURCES ${quorvex_os}/process.cc
  DEPS quorvex_core ${quorvex_os_deps})

quorvex_test(platform_process_test
  SOURCES ${quorvex_os}/process_test.cc
  DEPS quorvex_platform_process quorvex_testsupport)

if(WIN32)
  # The child the tests start, beside the test program.
  add_executable(platform_process_test_child windows/process_test_child.cc)
  target_link_options(platform_process_test_child PRIVATE -municode)
  target_link_libraries(platform_process_test_child PRIVATE shell32)
  add_dependencies(platform_process_test platform_process_test_child)
endif()
