# The HTTP server is written once (loopback.cc) over each system's sockets.
quorvex_library(platform_loopback
  SOURCES loopback.cc ${quorvex_os}/loopback.cc
  DEPS quorvex_core Threads::Threads ${quorvex_os_deps})
if(quorvex_os STREQUAL "windows")
  target_link_libraries(quorvex_platform_loopback PRIVATE ws2_32)
endif()

quorvex_test(platform_loopback_test
  SOURCES loopback_test.cc
  DEPS quorvex_platform_loopback)
