quorvex_library(account_client
  SOURCES client.cc config.cc records.cc
  DEPS quorvex_core quorvex_json quorvex_netx quorvex_platform_environment)
target_compile_definitions(quorvex_account_client PRIVATE
  QUORVEX_API_ORIGIN="${QUORVEX_API_ORIGIN}"
  QUORVEX_WEB_ORIGIN="${QUORVEX_WEB_ORIGIN}")
