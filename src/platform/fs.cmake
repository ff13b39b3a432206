quorvex_library(platform_fs
  SOURCES linux/fs.cc
  DEPS quorvex_core)

# The fault-injecting file system of the tests.
quorvex_library(platform_fs_fake
  SOURCES fake/fs.cc
  DEPS quorvex_platform_fs)
