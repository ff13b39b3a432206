quorvex_library(account SOURCES pkce.cc loopback.cc session.cc DEPS quorvex_core quorvex_crypto
                    quorvex_netx quorvex_account_client quorvex_platform_loopback)

quorvex_test(account_session_test
  SOURCES pkce_test.cc loopback_test.cc session_test.cc
  DEPS quorvex_account quorvex_testsupport quorvex_fake_relay)
