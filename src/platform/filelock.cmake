quorvex_library(platform_filelock
  SOURCES ${quorvex_os}/filelock.cc
  DEPS quorvex_platform_fs quorvex_core ${quorvex_os_deps})

quorvex_library(platform_filelock_fake
  SOURCES fake/filelock.cc
  DEPS quorvex_platform_filelock)
