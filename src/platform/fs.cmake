quorvex_library(platform_fs
  SOURCES linux/fs.cc walk.cc
  DEPS quorvex_core)

# The fault-injecting file system of the tests.
quorvex_library(platform_fs_fake
  SOURCES fake/fs.cc
  DEPS quorvex_platform_fs)

quorvex_test(platform_fs_test
  SOURCES linux/fs_test.cc fake/fs_test.cc
  DEPS quorvex_platform_fs_fake quorvex_testsupport)
