quorvex_library(platform_handover
  SOURCES linux/handover.cc
  DEPS quorvex_core quorvex_platform_desktop)
# The build's processor as the update's download area names it.
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
  set(quorvex_update_arch amd64)
elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64|ARM64)$")
  set(quorvex_update_arch arm64)
else()
  set(quorvex_update_arch "")
endif()
set_source_files_properties(linux/handover.cc PROPERTIES
  COMPILE_DEFINITIONS QUORVEX_UPDATE_ARCH="${quorvex_update_arch}")

quorvex_library(platform_handover_fake
  SOURCES fake/handover.cc
  DEPS quorvex_platform_handover)

quorvex_test(platform_handover_test
  SOURCES linux/handover_test.cc
  DEPS quorvex_platform_handover quorvex_testsupport)
