# A folder of stand-in tools on a scripted PATH, for the tests of components that run tools; a
# test that uses ToolFolder::Stub calls quorvex_test_stub_tool() for its program.
add_library(quorvex_tool_folder INTERFACE)
target_link_libraries(quorvex_tool_folder INTERFACE quorvex_testsupport quorvex_proc
  quorvex_platform_desktop)
