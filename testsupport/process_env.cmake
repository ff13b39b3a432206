# Variables of the test process's own environment, set for a while.
if(WIN32)
  add_library(quorvex_process_env STATIC ${CMAKE_CURRENT_LIST_DIR}/process_env_windows.cc)
else()
  add_library(quorvex_process_env STATIC ${CMAKE_CURRENT_LIST_DIR}/process_env_posix.cc)
endif()
target_include_directories(quorvex_process_env PUBLIC ${CMAKE_CURRENT_LIST_DIR}/..)
target_link_libraries(quorvex_process_env PRIVATE quorvex_core)
