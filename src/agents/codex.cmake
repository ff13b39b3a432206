quorvex_library(agents_codex
  SOURCES codex.cc chatgpt_package.cc
  DEPS quorvex_agents_frame quorvex_catalog quorvex_edit_file quorvex_edit_toml quorvex_lazyre
       quorvex_platform_packages quorvex_proc)

quorvex_test(agents_codex_test
  SOURCES codex_test.cc chatgpt_package_test.cc
  DEPS quorvex_agents_codex quorvex_platform_fs_fake quorvex_testsupport)
target_compile_definitions(agents_codex_test
  PRIVATE QUORVEX_CODEX_TESTDATA="${CMAKE_CURRENT_SOURCE_DIR}/testdata/codex")

# The adapter on the whole road through the agent manager, and the real Codex client (pinned,
# installed by scripts/setup outside the repository) run once against what was written.
quorvex_test(agents_codex_e2e_test
  SOURCES codex_e2e_test.cc
  DEPS quorvex_agents_codex quorvex_agents_manager_testing quorvex_json quorvex_fake_relay
       quorvex_testsupport)
find_program(QUORVEX_NODE node)
target_compile_definitions(agents_codex_e2e_test PRIVATE
  QUORVEX_CODEX_TESTDATA="${CMAKE_CURRENT_SOURCE_DIR}/testdata/codex"
  QUORVEX_CODEX_CLIENT="$ENV{HOME}/.cache/quorvex-toolkit/clients/codex"
  NODE_BINARY="${QUORVEX_NODE}")
