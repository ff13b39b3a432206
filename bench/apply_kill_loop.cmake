# The kill -9 loop through imports (not a Google Benchmark: it prints its own figures).
if(NOT WIN32)
  add_executable(apply_kill_loop ${CMAKE_CURRENT_LIST_DIR}/apply_kill_loop.cc)
  target_link_libraries(apply_kill_loop PRIVATE quorvex_agents quorvex_agents_manager_testing
                        quorvex_testsupport)
  target_include_directories(apply_kill_loop PRIVATE ${PROJECT_SOURCE_DIR})
endif()
