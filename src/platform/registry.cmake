quorvex_library(platform_registry
  SOURCES registry.cc linux/registry.cc
  DEPS quorvex_core)

quorvex_test(platform_registry_test
  SOURCES fake/registry_test.cc
  DEPS quorvex_platform_registry)
