find_package(PkgConfig REQUIRED)
pkg_check_modules(CPP_HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)

# The relay's stand-in for the tests of every component that talks to it.
add_library(quorvex_fake_relay STATIC ${CMAKE_CURRENT_LIST_DIR}/fake_relay.cc)
target_include_directories(quorvex_fake_relay PUBLIC ${CMAKE_CURRENT_LIST_DIR}/..)
target_link_libraries(quorvex_fake_relay PUBLIC Threads::Threads PRIVATE PkgConfig::CPP_HTTPLIB quorvex_raw_socket)
