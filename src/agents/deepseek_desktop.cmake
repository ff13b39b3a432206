quorvex_library(agents_deepseek_desktop
  SOURCES deepseek_desktop.cc
  DEPS quorvex_agents_frame)
