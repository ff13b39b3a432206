# Another process holding something while a test runs: a lock, as a running Codex holds its
# thread locks, or an open database.
if(WIN32)
  # The Windows holder is the test program itself started again (there is no fork).
  add_library(quorvex_testsupport_lock_holder STATIC
              ${CMAKE_CURRENT_LIST_DIR}/lock_holder_windows.cc)
else()
  add_library(quorvex_testsupport_lock_holder STATIC ${CMAKE_CURRENT_LIST_DIR}/lock_holder.cc
              ${CMAKE_CURRENT_LIST_DIR}/held_process.cc)
endif()
target_include_directories(quorvex_testsupport_lock_holder PUBLIC ${CMAKE_CURRENT_LIST_DIR}/..)
target_link_libraries(quorvex_testsupport_lock_holder PUBLIC GTest::gtest)
