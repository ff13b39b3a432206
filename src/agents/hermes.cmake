quorvex_library(agents_hermes
  SOURCES hermes.cc
  DEPS quorvex_agents_frame)
