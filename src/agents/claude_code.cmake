quorvex_library(agents_claude_code
  SOURCES claude_code.cc
  DEPS quorvex_agents_frame)
