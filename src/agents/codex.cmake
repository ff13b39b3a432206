quorvex_library(agents_codex
  SOURCES codex.cc
  DEPS quorvex_agents_frame)
