# The Windows program's window: the page in WebView2 (the SDK from cmake/webview2.cmake), and
# its tests against a stand-in runtime that the real loader loads.
# The loader the program carries, put in place and checked before it is loaded.
quorvex_library(shell_webview2_loader
  SOURCES webview2_loader.cc ${QUORVEX_WEBVIEW2_CARRIED}
  DEPS quorvex_core quorvex_crypto quorvex_platform_fs quorvex_platform_windows)

quorvex_library(shell_webview2
  SOURCES webview2_host.cc webview2_window.cc
  DEPS quorvex_shell_webview2_loader quorvex_appdata quorvex_core quorvex_shell_bridge quorvex_shell_ui quorvex_platform_windows
       quorvex_webview2_sdk shlwapi ole32 user32)

# The stand-in for the runtime's EmbeddedBrowserWebView.dll, with its C and C++ runtimes inside,
# as the tests copy it into the folder of an installed runtime.
add_library(webview2_standin SHARED testdata/webview2_standin.cc)
target_include_directories(webview2_standin PRIVATE ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(webview2_standin PRIVATE quorvex_platform_windows quorvex_webview2_sdk shlwapi ole32
                      user32 gdi32)
target_link_options(webview2_standin PRIVATE -static)
set_target_properties(webview2_standin PROPERTIES PREFIX "")

quorvex_test(shell_webview2_test
  SOURCES webview2_test.cc
  DEPS quorvex_shell_webview2 quorvex_services quorvex_testsupport)
quorvex_beside_webview2_loader(shell_webview2_test)
add_custom_command(TARGET shell_webview2_test POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:webview2_standin>
          $<TARGET_FILE_DIR:shell_webview2_test>)
add_dependencies(shell_webview2_test webview2_standin)
# It registers its stand-in runtime in the tree's prefix, where the program's test expects none.
set_tests_properties(shell_webview2_test PROPERTIES RESOURCE_LOCK wine_webview2_runtime)

quorvex_test(shell_webview2_loader_test
  SOURCES webview2_loader_test.cc
  DEPS quorvex_shell_webview2_loader quorvex_testsupport)
