quorvex_library(platform_dirhandle
  SOURCES ${quorvex_os}/dirhandle.cc
  DEPS quorvex_platform_fs ${quorvex_os_deps})
if(WIN32)
  # Names are opened below a folder handle with the native open of ntdll.
  target_link_libraries(quorvex_platform_dirhandle PRIVATE ntdll)
endif()

quorvex_test(platform_dirhandle_test
  SOURCES ${quorvex_os}/dirhandle_test.cc
  DEPS quorvex_platform_dirhandle quorvex_testsupport)
