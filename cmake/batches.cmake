# Unity batches: QUORVEX_UNITY_BATCH=N compiles each target's C++ sources N at a time, so that
# the headers they share are parsed once a batch (CONTRIBUTING.md gives the savings). CMake's own
# batches (CMAKE_UNITY_BUILD) include each source by its absolute path, so that the compiler cache
# missed every batch of a checkout in another folder, as CI's fresh clones are; these include
# them by a path relative to the batch, which is the same in every checkout that keeps its tree
# at the same place in it. Names at file scope are unique within each target for this.
set(QUORVEX_UNITY_BATCH 0 CACHE STRING "C++ sources compiled as one (0: each on its own)")

# A source stays on its own where something is set for it alone, where the build makes it, or
# where it asks to (SKIP_UNITY_BUILD_INCLUSION: a hot loop whose calls GCC's inliner leaves out of
# line once a large batch has used up the unit's growth).
function(quorvex_batchable target path out)
  set(${out} FALSE PARENT_SCOPE)
  if(NOT path MATCHES "\\.cc$" OR path MATCHES "\\$<")
    return()
  endif()
  foreach(property GENERATED COMPILE_OPTIONS COMPILE_DEFINITIONS INCLUDE_DIRECTORIES
                   OBJECT_DEPENDS SKIP_UNITY_BUILD_INCLUSION)
    get_source_file_property(value ${path} TARGET_DIRECTORY ${target} ${property})
    if(value)
      return()
    endif()
  endforeach()
  set(${out} TRUE PARENT_SCOPE)
endfunction()

function(quorvex_batch_target target size)
  get_target_property(folder ${target} SOURCE_DIR)
  get_target_property(sources ${target} SOURCES)
  set(kept)
  set(batched)
  foreach(source ${sources})
    set(path ${source})
    if(NOT IS_ABSOLUTE ${path} AND NOT path MATCHES "^\\$<")
      set(path ${folder}/${source})
    endif()
    quorvex_batchable(${target} ${path} batchable)
    if(batchable)
      list(APPEND batched ${path})
    else()
      list(APPEND kept ${source})
    endif()
  endforeach()
  list(LENGTH batched count)
  if(count LESS 2)
    return()
  endif()
  get_target_property(binary_folder ${target} BINARY_DIR)
  set(batch_folder ${binary_folder}/CMakeFiles/${target}.batches)
  set(batch_files)
  foreach(first RANGE 0 ${count} ${size})
    if(first EQUAL count)
      break()
    endif()
    list(SUBLIST batched ${first} ${size} members)
    set(content "// The build's batch of ${target}'s sources (cmake/batches.cmake).\n")
    foreach(member ${members})
      file(RELATIVE_PATH relative ${batch_folder} ${member})
      string(APPEND content "#include \"${relative}\"\n")
    endforeach()
    math(EXPR index "${first} / ${size}")
    set(batch_file ${batch_folder}/batch_${index}.cc)
    # Written only when it changes, so that configuring again rebuilds nothing.
    file(CONFIGURE OUTPUT ${batch_file} CONTENT "${content}")
    list(APPEND batch_files ${batch_file})
  endforeach()
  set_property(TARGET ${target} PROPERTY SOURCES ${kept} ${batch_files})
endfunction()

function(quorvex_write_unity_batches)
  if(QUORVEX_UNITY_BATCH LESS 2)
    return()
  endif()
  quorvex_collect_targets(${CMAKE_SOURCE_DIR} targets)
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    if(type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$")
      quorvex_batch_target(${target} ${QUORVEX_UNITY_BATCH})
    endif()
  endforeach()
endfunction()

# After the library graph (cmake/floors.cmake), which names each library's own files.
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL quorvex_write_unity_batches)
