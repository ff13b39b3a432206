quorvex_library(platform_arguments
  SOURCES ${quorvex_os}/arguments.cc
  DEPS quorvex_core ${quorvex_os_deps})

if(WIN32)
  quorvex_test(platform_arguments_test
    SOURCES windows/arguments_test.cc
    DEPS quorvex_platform_arguments)
endif()
