# What every file system shares, whatever the platform (errors, whole-file reads, walks); the
# fake builds on this alone, so it links no system code.
quorvex_library(platform_fs_common
  SOURCES fs.cc walk.cc
  DEPS quorvex_core)

# The system's file system and the process's current one, which falls back to it.
quorvex_library(platform_fs
  SOURCES fs_current.cc ${quorvex_os}/fs.cc
  DEPS quorvex_platform_fs_common ${quorvex_os_deps})
if(WIN32)
  # The access lists of private folders.
  target_link_libraries(quorvex_platform_fs PRIVATE advapi32)
endif()

# The fault-injecting file system of the tests.
quorvex_library(platform_fs_fake
  SOURCES fake/fs.cc
  DEPS quorvex_platform_fs_common)

quorvex_test(platform_fs_test
  SOURCES fs_test.cc ${quorvex_os}/fs_test.cc fake/fs_test.cc
  DEPS quorvex_platform_fs quorvex_platform_fs_fake quorvex_testsupport)
