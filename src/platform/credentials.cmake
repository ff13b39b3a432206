find_package(PkgConfig REQUIRED)
pkg_check_modules(LIBSECRET REQUIRED IMPORTED_TARGET GLOBAL libsecret-1)

quorvex_library(platform_credentials
  SOURCES credentials.cc linux/credentials.cc
  DEPS quorvex_core)
# Only the implementation sees libsecret and GLib; users of the interface get neither.
target_link_libraries(quorvex_platform_credentials PRIVATE PkgConfig::LIBSECRET)
