quorvex_library(edit_json SOURCES json_text.cc json.cc json_rows.cc DEPS quorvex_edit_kv
                    quorvex_edit_file quorvex_json quorvex_filememo quorvex_platform_fs)

    quorvex_test(edit_json_test SOURCES json_text_test.cc json_test.cc json_rows_test.cc DEPS
                     quorvex_edit_json quorvex_edit_check quorvex_testsupport)
target_compile_definitions(edit_json_test
  PRIVATE QUORVEX_JSON_TESTDATA="${CMAKE_CURRENT_SOURCE_DIR}/testdata/json")
