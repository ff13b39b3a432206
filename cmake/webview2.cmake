# Microsoft's WebView2 SDK for the Windows build: the header and the loader of the NuGet package
# that scripts/setup restores into its cache (pinned there). The build compiles against the
# header; the program carries the loader inside itself (QUORVEX_WEBVIEW2_CARRIED), the window's
# tests find it beside them.
set(QUORVEX_WEBVIEW2_VERSION 1.0.2903.40)
set(QUORVEX_WEBVIEW2_SDK
    "$ENV{HOME}/.cache/quorvex-toolkit/webview2/microsoft.web.webview2/${QUORVEX_WEBVIEW2_VERSION}/build/native"
    CACHE PATH "The native folder of the Microsoft.Web.WebView2 package")
if(NOT EXISTS "${QUORVEX_WEBVIEW2_SDK}/include/WebView2.h")
  message(FATAL_ERROR "No WebView2 SDK in ${QUORVEX_WEBVIEW2_SDK}: scripts/setup restores it")
endif()
set(QUORVEX_WEBVIEW2_LOADER "${QUORVEX_WEBVIEW2_SDK}/x64/WebView2Loader.dll")

# A source that carries the loader's bytes (through the assembler's .incbin, as the page's tree
# is carried) and the SHA-256 that the file the program writes is checked against before it is
# loaded (shell/webview2_loader.h).
file(SHA256 ${QUORVEX_WEBVIEW2_LOADER} loader_sha256)
set(QUORVEX_WEBVIEW2_CARRIED ${CMAKE_BINARY_DIR}/webview2_carried_loader.cc)
file(CONFIGURE OUTPUT ${QUORVEX_WEBVIEW2_CARRIED} @ONLY CONTENT [[
// Generated from @QUORVEX_WEBVIEW2_LOADER@; do not edit.
#include "shell/webview2_loader.h"

__asm__(".section .rdata,\"dr\"\n.balign 16\n"
        ".global quorvex_webview2_loader\n.global quorvex_webview2_loader_end\n"
        "quorvex_webview2_loader:\n.incbin \"@QUORVEX_WEBVIEW2_LOADER@\"\n"
        "quorvex_webview2_loader_end:\n.text\n");
extern "C" const char quorvex_webview2_loader[];
extern "C" const char quorvex_webview2_loader_end[];

namespace quorvex::shell {

std::string_view CarriedLoader() {
  return {quorvex_webview2_loader,
          static_cast<std::size_t>(quorvex_webview2_loader_end - quorvex_webview2_loader)};
}

std::string_view CarriedLoaderSha256() { return "@loader_sha256@"; }

}  // namespace quorvex::shell
]])
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${QUORVEX_WEBVIEW2_LOADER})

# The header as a system header (it has pragmas of another compiler), and beside it the names of
# system headers that it spells in another case than MinGW-w64.
add_library(quorvex_webview2_sdk INTERFACE)
target_include_directories(quorvex_webview2_sdk SYSTEM INTERFACE
  ${QUORVEX_WEBVIEW2_SDK}/include ${CMAKE_SOURCE_DIR}/src/shell/webview2_shim)

# quorvex_beside_webview2_loader(TARGET): puts the loader beside the test program TARGET.
function(quorvex_beside_webview2_loader target)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${QUORVEX_WEBVIEW2_LOADER}
            $<TARGET_FILE_DIR:${target}>)
endfunction()
