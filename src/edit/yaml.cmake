quorvex_library(edit_yaml
  SOURCES yaml.cc
  DEPS quorvex_yaml quorvex_edit_kv quorvex_edit_file quorvex_filememo quorvex_steady
       quorvex_platform_fs
       quorvex_json quorvex_core)

quorvex_test(edit_yaml_test
  SOURCES yaml_test.cc
  DEPS quorvex_edit_yaml quorvex_edit_check quorvex_testsupport)
target_compile_definitions(edit_yaml_test
  PRIVATE QUORVEX_YAML_TESTDATA="${CMAKE_SOURCE_DIR}/src/yaml/testdata")
