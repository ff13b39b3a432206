quorvex_library(platform_filelock
  SOURCES linux/filelock.cc
  DEPS quorvex_platform_fs quorvex_core)

quorvex_library(platform_filelock_fake
  SOURCES fake/filelock.cc
  DEPS quorvex_platform_filelock)
