find_package(PkgConfig REQUIRED)
pkg_check_modules(TESTSUPPORT_LIBYAML REQUIRED IMPORTED_TARGET yaml-0.1)
add_library(quorvex_testsupport_yaml STATIC ${CMAKE_CURRENT_LIST_DIR}/yaml_data.cc)
target_include_directories(quorvex_testsupport_yaml PUBLIC ${CMAKE_CURRENT_LIST_DIR}/..)
target_link_libraries(quorvex_testsupport_yaml
  PUBLIC quorvex_core PRIVATE quorvex_json PkgConfig::TESTSUPPORT_LIBYAML GTest::gtest)
