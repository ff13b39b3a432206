# Plain TCP sockets on 127.0.0.1, for tests that shape the connection itself, on the platform's
# own loopback sockets; finding a connection by its ports is each system's.
if(WIN32)
  add_library(quorvex_raw_socket STATIC ${CMAKE_CURRENT_LIST_DIR}/raw_socket.cc
                                        ${CMAKE_CURRENT_LIST_DIR}/raw_socket_windows.cc)
  target_link_libraries(quorvex_raw_socket PRIVATE ws2_32)
else()
  add_library(quorvex_raw_socket STATIC ${CMAKE_CURRENT_LIST_DIR}/raw_socket.cc
                                        ${CMAKE_CURRENT_LIST_DIR}/raw_socket_posix.cc)
endif()
target_include_directories(quorvex_raw_socket PUBLIC ${CMAKE_CURRENT_LIST_DIR}/..)
target_link_libraries(quorvex_raw_socket PUBLIC quorvex_platform_loopback)
