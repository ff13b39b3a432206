quorvex_library(agents_codex
  SOURCES codex.cc chatgpt_package.cc
  DEPS quorvex_agents_frame quorvex_catalog quorvex_edit_file quorvex_edit_toml quorvex_lazyre
       quorvex_platform_packages quorvex_proc)

quorvex_test(agents_codex_test
  SOURCES codex_test.cc chatgpt_package_test.cc
  DEPS quorvex_agents_codex quorvex_platform_fs_fake quorvex_testsupport)
target_compile_definitions(agents_codex_test
  PRIVATE QUORVEX_CODEX_TESTDATA="${CMAKE_CURRENT_SOURCE_DIR}/testdata/codex")
