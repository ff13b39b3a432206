find_package(PkgConfig REQUIRED)
pkg_check_modules(CHECK_LIBYAML REQUIRED IMPORTED_TARGET yaml-0.1)

# The editors' promise checked from outside, for the tests and the fuzz targets only.
quorvex_library(edit_check
  SOURCES check.cc
  DEPS quorvex_edit_kv quorvex_yaml quorvex_json quorvex_core PkgConfig::CHECK_LIBYAML)
find_package(tomlplusplus REQUIRED)
target_link_libraries(quorvex_edit_check PRIVATE tomlplusplus::tomlplusplus)
