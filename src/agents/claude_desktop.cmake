quorvex_library(agents_claude_desktop
  SOURCES claude_desktop.cc
  DEPS quorvex_agents_frame)
