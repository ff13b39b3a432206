quorvex_library(platform_credentials
  SOURCES credentials.cc ${quorvex_os}/credentials.cc
  DEPS quorvex_core ${quorvex_os_deps})
# Only the implementation sees the system's store (libsecret and GLib on Linux, the Credential
# Manager of advapi32 on Windows); users of the interface get neither.
if(quorvex_os STREQUAL "linux")
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(LIBSECRET REQUIRED IMPORTED_TARGET GLOBAL libsecret-1)
  target_link_libraries(quorvex_platform_credentials PRIVATE PkgConfig::LIBSECRET)
else()
  target_link_libraries(quorvex_platform_credentials PRIVATE advapi32)
endif()
