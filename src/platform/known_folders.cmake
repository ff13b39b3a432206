quorvex_library(platform_known_folders
  SOURCES ${quorvex_os}/known_folders.cc
  DEPS quorvex_core quorvex_platform_environment quorvex_platform_fs ${quorvex_os_deps})

quorvex_test(platform_known_folders_test
  SOURCES ${quorvex_os}/known_folders_test.cc
  DEPS quorvex_platform_known_folders quorvex_testsupport)
