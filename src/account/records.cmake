# The account records alone, for the components that carry a key or a group without talking to
# the relay.
quorvex_library(account_records
  SOURCES records.cc
  DEPS quorvex_core quorvex_json quorvex_schema fmt::fmt)
