quorvex_library(agents_hermes
  SOURCES hermes.cc hermes_files.cc
  DEPS quorvex_agents_frame quorvex_edit_yaml quorvex_yaml)

quorvex_test(agents_hermes_test
  SOURCES hermes_test.cc
  DEPS quorvex_agents_hermes quorvex_agents_manager_testing quorvex_testsupport
       quorvex_testsupport_yaml)
target_compile_definitions(agents_hermes_test
  PRIVATE QUORVEX_HERMES_TESTDATA="${CMAKE_CURRENT_SOURCE_DIR}/testdata/hermes")
