quorvex_library(edit_dsh_patch
  SOURCES dsh_patch.cc
  DEPS quorvex_yaml quorvex_edit_file quorvex_json quorvex_core)

quorvex_test(edit_dsh_patch_test
  SOURCES dsh_patch_test.cc
  DEPS quorvex_edit_dsh_patch quorvex_testsupport quorvex_testsupport_yaml)
target_compile_definitions(edit_dsh_patch_test
  PRIVATE QUORVEX_DSH_TESTDATA="${CMAKE_CURRENT_SOURCE_DIR}/testdata/dsh")
