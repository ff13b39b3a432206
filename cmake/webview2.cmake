# Microsoft's WebView2 SDK for the Windows build: the header and the loader of the NuGet package
# that scripts/setup restores into its cache (pinned there). The build compiles against the
# header and ships the loader beside each program that hosts a web view, which loads it at run
# time.
set(QUORVEX_WEBVIEW2_VERSION 1.0.2903.40)
set(QUORVEX_WEBVIEW2_SDK
    "$ENV{HOME}/.cache/quorvex-toolkit/webview2/microsoft.web.webview2/${QUORVEX_WEBVIEW2_VERSION}/build/native"
    CACHE PATH "The native folder of the Microsoft.Web.WebView2 package")
if(NOT EXISTS "${QUORVEX_WEBVIEW2_SDK}/include/WebView2.h")
  message(FATAL_ERROR "No WebView2 SDK in ${QUORVEX_WEBVIEW2_SDK}: scripts/setup restores it")
endif()
set(QUORVEX_WEBVIEW2_LOADER "${QUORVEX_WEBVIEW2_SDK}/x64/WebView2Loader.dll")

# The header as a system header (it has pragmas of another compiler), and beside it the names of
# system headers that it spells in another case than MinGW-w64.
add_library(quorvex_webview2_sdk INTERFACE)
target_include_directories(quorvex_webview2_sdk SYSTEM INTERFACE
  ${QUORVEX_WEBVIEW2_SDK}/include ${CMAKE_SOURCE_DIR}/src/shell/webview2_shim)

# quorvex_beside_webview2_loader(TARGET): puts the loader beside the program TARGET.
function(quorvex_beside_webview2_loader target)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${QUORVEX_WEBVIEW2_LOADER}
            $<TARGET_FILE_DIR:${target}>)
endfunction()
