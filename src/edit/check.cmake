find_package(PkgConfig REQUIRED)
pkg_check_modules(CHECK_LIBYAML REQUIRED IMPORTED_TARGET yaml-0.1)

# The editors' promise checked from outside, for the tests and the fuzz targets only.
quorvex_library(edit_check
  SOURCES check.cc
  DEPS quorvex_edit_kv quorvex_edit_toml quorvex_yaml quorvex_json quorvex_core
       PkgConfig::CHECK_LIBYAML)
# toml++ places the values the TOML check finds untouched around.
find_package(tomlplusplus REQUIRED)
target_link_libraries(quorvex_edit_check PRIVATE tomlplusplus::tomlplusplus)

quorvex_test(edit_check_test
  SOURCES check_test.cc
  DEPS quorvex_edit_check quorvex_edit_yaml quorvex_edit_toml quorvex_testsupport)
