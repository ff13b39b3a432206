quorvex_library(platform_shortcut
  SOURCES ${quorvex_os}/shortcut.cc
  DEPS quorvex_core quorvex_platform_fs ${quorvex_os_deps})
# The shell's link object is COM's (ole32, uuid for its identifiers); a saved link replaces the
# old file through the file system's rename.
if(quorvex_os STREQUAL "windows")
  target_link_libraries(quorvex_platform_shortcut PRIVATE quorvex_platform_fs ole32 shell32 uuid)
  quorvex_test(platform_shortcut_test
    SOURCES ${quorvex_os}/shortcut_test.cc
    DEPS quorvex_platform_shortcut quorvex_testsupport)
endif()
