quorvex_library(agents_opencode
  SOURCES opencode.cc
  DEPS quorvex_agents_frame)
