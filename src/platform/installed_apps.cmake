quorvex_library(platform_installed_apps
  SOURCES linux/installed_apps.cc
  DEPS quorvex_core quorvex_platform_environment quorvex_platform_known_folders
       quorvex_platform_process)

quorvex_test(platform_installed_apps_test
  SOURCES linux/installed_apps_test.cc
  DEPS quorvex_platform_installed_apps quorvex_testsupport_linux_apps)
