quorvex_library(platform_handover
  SOURCES ${quorvex_os}/handover.cc
  DEPS quorvex_core quorvex_platform_desktop ${quorvex_os_deps})
# The build's processor as the update's download area names it.
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
  set(quorvex_update_arch amd64)
elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64|ARM64)$")
  set(quorvex_update_arch arm64)
else()
  set(quorvex_update_arch "")
endif()
set_source_files_properties(${quorvex_os}/handover.cc PROPERTIES
  COMPILE_DEFINITIONS QUORVEX_UPDATE_ARCH="${quorvex_update_arch}")

quorvex_library(platform_handover_fake
  SOURCES fake/handover.cc
  DEPS quorvex_platform_handover)

quorvex_test(platform_handover_test
  SOURCES ${quorvex_os}/handover_test.cc
  DEPS quorvex_platform_handover quorvex_testsupport)
if(quorvex_os STREQUAL "windows")
  # The children the Windows tests start (Linux's start the system's own programs).
  add_executable(platform_handover_test_child windows/handover_test_child.cc)
  target_link_libraries(platform_handover_test_child PRIVATE quorvex_platform_handover)
  add_dependencies(platform_handover_test platform_handover_test_child)
endif()
