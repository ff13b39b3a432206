quorvex_library(agents_openclaw
  SOURCES openclaw.cc
  DEPS quorvex_agents_frame)
