quorvex_library(platform_arguments
  SOURCES ${quorvex_os}/arguments.cc
  DEPS quorvex_core ${quorvex_os_deps})

if(WIN32)
  quorvex_test(platform_arguments_test
    SOURCES windows/arguments_test.cc
    DEPS quorvex_platform_arguments)
  # The child the test starts, beside the test program: it reads its own command line.
  add_executable(platform_arguments_test_child windows/arguments_test_child.cc)
  target_link_libraries(platform_arguments_test_child PRIVATE quorvex_platform_arguments)
  add_dependencies(platform_arguments_test platform_arguments_test_child)
endif()
