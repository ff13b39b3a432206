quorvex_library(account SOURCES pkce.cc loopback.cc session.cc DEPS quorvex_core quorvex_crypto
                    quorvex_netx quorvex_account_client quorvex_platform_loopback)
