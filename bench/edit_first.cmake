# The child that the editor benchmarks start to time the first edit of a fresh process.
add_executable(edit_first_child ${CMAKE_CURRENT_LIST_DIR}/edit_first_child.cc)
target_include_directories(edit_first_child PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(edit_first_child PRIVATE quorvex_edit_json quorvex_edit_toml
                                               quorvex_edit_yaml quorvex_steady)

# The editor benchmarks share the floor, the file shapes and the child.
function(quorvex_edit_bench name)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_definitions(${name}
    PRIVATE QUORVEX_FIRST_EDIT_CHILD="$<TARGET_FILE:edit_first_child>")
  add_dependencies(${name} edit_first_child)
endfunction()
