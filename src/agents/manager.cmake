# The agent manager: previews of imports, official restores and backup restores, and their
# all-or-nothing apply with backups and "records.json".
quorvex_library(agents_manager
  SOURCES manager.cc manager_apply.cc manager_records.cc
  DEPS quorvex_agents_frame quorvex_appdata quorvex_backup quorvex_core quorvex_edit_file
       quorvex_json quorvex_plan quorvex_platform_fs quorvex_steady fmt::fmt)

# Fake clients and a temporary test bed for the manager's tests and benchmark.
quorvex_library(agents_manager_testing
  SOURCES manager_testing.cc
  DEPS quorvex_agents_manager quorvex_platform_fs quorvex_steady quorvex_testsupport)

quorvex_test(agents_manager_test
  SOURCES manager_test.cc manager_apply_test.cc
  DEPS quorvex_agents_manager_testing quorvex_platform_fs_fake quorvex_testsupport)
