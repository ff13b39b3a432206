quorvex_library(agents_cline
  SOURCES cline.cc
  DEPS quorvex_agents_frame)
