# The single-instance lock and hand-over of the Windows program. On Linux the GTK shell's
# GApplication is the lock (a unique name on the session bus), so nothing is built there.
if(NOT WIN32)
  return()
endif()

quorvex_library(platform_single_instance
  SOURCES ${quorvex_os}/single_instance.cc
  DEPS quorvex_core ${quorvex_os_deps} advapi32)

quorvex_test(platform_single_instance_test
  SOURCES ${quorvex_os}/single_instance_test.cc
  DEPS quorvex_platform_single_instance quorvex_testsupport)

quorvex_library(platform_single_instance_fake
  SOURCES fake/single_instance.cc
  DEPS quorvex_platform_single_instance)
