quorvex_library(edit_toml
  SOURCES toml_reader.cc toml_span.cc
  DEPS quorvex_core)

quorvex_test(edit_toml_test
  SOURCES toml_reader_test.cc
  DEPS quorvex_edit_toml)
