quorvex_library(agents_cherry_studio
  SOURCES cherry_studio.cc
  DEPS quorvex_agents_frame)
