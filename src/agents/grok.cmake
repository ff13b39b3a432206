quorvex_library(agents_grok
  SOURCES grok.cc
  DEPS quorvex_agents_frame)
