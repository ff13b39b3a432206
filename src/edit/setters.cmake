# What the setters of every format share: a value set in place keeps what stands around it.
quorvex_test(edit_setters_test
  SOURCES setters_test.cc
  DEPS quorvex_edit_toml quorvex_edit_json quorvex_edit_yaml quorvex_testsupport)
