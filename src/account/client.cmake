quorvex_library(account_client
  SOURCES client.cc config.cc
  DEPS quorvex_account_records quorvex_core quorvex_json quorvex_netx quorvex_platform_environment quorvex_schema)
target_compile_definitions(quorvex_account_client PRIVATE
  QUORVEX_API_ORIGIN="${QUORVEX_API_ORIGIN}"
  QUORVEX_WEB_ORIGIN="${QUORVEX_WEB_ORIGIN}")

quorvex_test(account_client_test
  SOURCES client_test.cc
  DEPS quorvex_account_client quorvex_fake_relay quorvex_platform_environment)
target_compile_definitions(account_client_test PRIVATE
  QUORVEX_API_ORIGIN="${QUORVEX_API_ORIGIN}"
  QUORVEX_WEB_ORIGIN="${QUORVEX_WEB_ORIGIN}")
