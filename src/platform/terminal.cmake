quorvex_library(platform_terminal
  SOURCES terminal.cc ${quorvex_os}/terminal.cc
  DEPS quorvex_core Threads::Threads ${quorvex_os_deps})

# The forms of every system as data; on Windows also the terminal started for real, with the
# probe program standing in for Windows Terminal and the console.
if(quorvex_os STREQUAL "windows")
  quorvex_test(platform_terminal_test
    SOURCES terminal_test.cc windows/terminal_test.cc
    DEPS quorvex_platform_terminal quorvex_testsupport)
  add_dependencies(platform_terminal_test platform_probe_program)
else()
  quorvex_test(platform_terminal_test
    SOURCES terminal_test.cc
    DEPS quorvex_platform_terminal quorvex_testsupport)
endif()
