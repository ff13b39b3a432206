quorvex_library(account SOURCES pkce.cc loopback.cc session.cc DEPS quorvex_core quorvex_crypto
                    quorvex_netx quorvex_account_client quorvex_platform_loopback)

quorvex_test(account_session_test
  SOURCES pkce_test.cc loopback_test.cc session_test.cc
  DEPS quorvex_account quorvex_testsupport quorvex_fake_relay)

# The sign-in in a real headless Chromium, driven by the Node script under tests/browser. Linux
# alone runs it: the Windows run under Wine has no browser.
if(NOT WIN32)
  find_program(QUORVEX_NODE node)
  if(NOT QUORVEX_NODE)
    set(QUORVEX_NODE "")
  endif()
  quorvex_test(account_browser_test
    SOURCES session_browser_test.cc
    DEPS quorvex_account quorvex_proc quorvex_fake_relay
    LABEL browser)
  target_compile_definitions(account_browser_test PRIVATE
    QUORVEX_BROWSER_TEST_DIR="${CMAKE_SOURCE_DIR}/tests/browser"
    QUORVEX_NODE="${QUORVEX_NODE}")
endif()
