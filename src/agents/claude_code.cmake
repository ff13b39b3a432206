quorvex_library(agents_claude_code
  SOURCES claude_code.cc
  DEPS quorvex_agents_frame)

quorvex_test(agents_claude_code_test
  SOURCES claude_code_test.cc
  DEPS quorvex_agents_claude_code quorvex_testsupport)

# The adapter on the whole road through the agent manager: preview, apply, backup, records.
quorvex_test(agents_claude_code_e2e_test
  SOURCES claude_code_e2e_test.cc
  DEPS quorvex_agents_claude_code quorvex_agents_manager_testing quorvex_testsupport)

foreach(test agents_claude_code_test agents_claude_code_e2e_test)
  target_compile_definitions(${test}
    PRIVATE QUORVEX_CLAUDE_TESTDATA="${CMAKE_CURRENT_SOURCE_DIR}/testdata/claude")
endforeach()
