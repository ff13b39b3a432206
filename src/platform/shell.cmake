# On Windows the shell's execute of shell32 also opens the installed-apps page; on Linux the
# desktop's opener is a child process.
if(quorvex_os STREQUAL "windows")
  quorvex_library(platform_shell
    SOURCES shell.cc windows/shell.cc windows/apps_page.cc
    DEPS quorvex_core ${quorvex_os_deps})
  target_link_libraries(quorvex_platform_shell PRIVATE shell32 ole32)
  # Writes down how it was started, for the tests that start programs.
  add_executable(platform_probe_program windows/probe_program.cc)
  target_link_libraries(platform_probe_program PRIVATE quorvex_platform_windows)
else()
  quorvex_library(platform_shell
    SOURCES shell.cc linux/shell.cc
    DEPS quorvex_core quorvex_platform_process)
endif()

quorvex_test(platform_shell_test
  SOURCES ${quorvex_os}/shell_test.cc
  DEPS quorvex_platform_shell quorvex_testsupport)
if(quorvex_os STREQUAL "windows")
  add_dependencies(platform_shell_test platform_probe_program)
endif()
