# Windows keeps the packages registered for a user in the registry; elsewhere there are none.
set(packages_system_deps)
set(packages_system_test)
if(WIN32)
  set(packages_system_deps quorvex_platform_registry)
  set(packages_system_test ${quorvex_os}/packages_test.cc)
endif()

quorvex_library(platform_packages
  SOURCES packages.cc ${quorvex_os}/packages.cc
  DEPS quorvex_core ${packages_system_deps} ${quorvex_os_deps})

quorvex_test(platform_packages_test
  SOURCES fake/packages_test.cc ${packages_system_test}
  DEPS quorvex_platform_packages
  WINE_SECONDS 80)
