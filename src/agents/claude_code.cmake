quorvex_library(agents_claude_code
  SOURCES claude_code.cc
  DEPS quorvex_agents_frame)

quorvex_test(agents_claude_code_test
  SOURCES claude_code_test.cc
  DEPS quorvex_agents_claude_code quorvex_testsupport)
target_compile_definitions(agents_claude_code_test
  PRIVATE QUORVEX_CLAUDE_TESTDATA="${CMAKE_CURRENT_SOURCE_DIR}/testdata/claude")
