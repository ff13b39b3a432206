quorvex_library(platform_registry
  SOURCES registry.cc ${quorvex_os}/registry.cc
  DEPS quorvex_core ${quorvex_os_deps})

quorvex_test(platform_registry_test
  SOURCES fake/registry_test.cc ${quorvex_os}/registry_test.cc
  DEPS quorvex_platform_registry)
