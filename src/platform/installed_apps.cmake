# Linux lists its installed applications (and asks dpkg for their versions); Windows lists none.
set(installed_apps_system_deps)
if(NOT WIN32)
  set(installed_apps_system_deps quorvex_platform_environment quorvex_platform_known_folders
      quorvex_platform_fs quorvex_platform_process)
endif()

quorvex_library(platform_installed_apps
  SOURCES ${quorvex_os}/installed_apps.cc
  DEPS quorvex_core ${installed_apps_system_deps})

if(NOT WIN32)
  quorvex_test(platform_installed_apps_test
    SOURCES linux/installed_apps_test.cc
    DEPS quorvex_platform_installed_apps quorvex_testsupport_linux_apps)
endif()
