quorvex_library(platform_known_folders
  SOURCES linux/known_folders.cc
  DEPS quorvex_core quorvex_platform_environment)

quorvex_test(platform_known_folders_test
  SOURCES linux/known_folders_test.cc
  DEPS quorvex_platform_known_folders quorvex_testsupport)
