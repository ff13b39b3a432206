find_package(tomlplusplus REQUIRED)

quorvex_library(edit_toml
  SOURCES toml_reader.cc toml_span.cc toml_validate.cc toml_decode.cc toml_literal.cc
          toml_edit_text.cc toml_edit.cc toml_query.cc
  DEPS quorvex_edit_file quorvex_edit_kv quorvex_filememo quorvex_lazyre quorvex_platform_fs
       quorvex_json quorvex_core)
# The decoder is only the write guard's; no header of ours exposes it.
target_link_libraries(quorvex_edit_toml PRIVATE tomlplusplus::tomlplusplus)
# Every edit reads the whole file through these: in a batch with the rest (toml++'s templates
# among them), GCC's inliner ran out of the unit's growth before their hot calls, and a read cost
# 12 % more instructions.
set_source_files_properties(toml_reader.cc toml_span.cc toml_validate.cc
                            PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)

quorvex_test(edit_toml_test
  SOURCES toml_reader_test.cc toml_span_test.cc toml_validate_test.cc toml_edit_test.cc
          toml_query_test.cc
  DEPS quorvex_edit_toml quorvex_testsupport tomlplusplus::tomlplusplus)
target_compile_definitions(edit_toml_test
  PRIVATE QUORVEX_TOML_TESTDATA="${CMAKE_CURRENT_SOURCE_DIR}/testdata/toml")
