add_library(quorvex_testsupport_linux_apps STATIC ${CMAKE_CURRENT_LIST_DIR}/linux_apps.cc)
target_link_libraries(quorvex_testsupport_linux_apps PUBLIC quorvex_testsupport
                      quorvex_platform_installed_apps)
