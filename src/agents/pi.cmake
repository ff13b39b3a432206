quorvex_library(agents_pi
  SOURCES pi.cc
  DEPS quorvex_agents_frame)
