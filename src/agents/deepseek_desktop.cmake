quorvex_library(agents_deepseek_desktop
  SOURCES deepseek_desktop.cc
  DEPS quorvex_agents_frame quorvex_edit_dsh_patch quorvex_edit_yaml quorvex_yaml)

quorvex_test(agents_deepseek_desktop_test
  SOURCES deepseek_desktop_test.cc
  DEPS quorvex_agents_deepseek_desktop quorvex_agents_manager_testing quorvex_testsupport
       quorvex_testsupport_yaml)
