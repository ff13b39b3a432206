# The single-instance lock and hand-over of the Windows program. On Linux the GTK shell's
# GApplication is the lock (a unique name on the session bus), so only the fake is built there,
# for the portable tray shell's tests.
quorvex_library(platform_single_instance_fake
  SOURCES fake/single_instance.cc
  DEPS quorvex_core)

if(NOT WIN32)
  return()
endif()

quorvex_library(platform_single_instance
  SOURCES ${quorvex_os}/single_instance.cc
  DEPS quorvex_core ${quorvex_os_deps} advapi32)

quorvex_test(platform_single_instance_test
  SOURCES ${quorvex_os}/single_instance_test.cc
  DEPS quorvex_platform_single_instance quorvex_testsupport)

# The later start the test starts, beside the test program.
add_executable(platform_single_instance_test_child windows/single_instance_test_child.cc)
target_link_libraries(platform_single_instance_test_child PRIVATE quorvex_platform_single_instance
                      quorvex_platform_arguments)
add_dependencies(platform_single_instance_test platform_single_instance_test_child)
