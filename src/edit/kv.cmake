quorvex_library(edit_kv
  SOURCES kv.cc
  DEPS quorvex_json)

quorvex_test(edit_kv_test
  SOURCES kv_test.cc
  DEPS quorvex_edit_kv)
