quorvex_library(platform_packages
  SOURCES packages.cc linux/packages.cc
  DEPS quorvex_core)

quorvex_test(platform_packages_test
  SOURCES fake/packages_test.cc
  DEPS quorvex_platform_packages)
