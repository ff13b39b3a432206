quorvex_library(agents_buddy
  SOURCES buddy.cc
  DEPS quorvex_agents_frame)
