# The check that cmake/no-narrow-paths.h refuses what it is for and nothing else: compiles
# tests/windows/narrow_paths.cc with it, and passes only if the compiler reports a deleted
# function on exactly the lines marked "refused".
#   cmake -DCOMPILER=... -DHEADER=... -DSOURCE=... -DINCLUDE=... -P no-narrow-paths-test.cmake
execute_process(
  COMMAND ${COMPILER} -std=c++23 -fsyntax-only -Wall -Wextra -Werror -include ${HEADER}
          -I${INCLUDE} ${SOURCE}
  RESULT_VARIABLE result ERROR_VARIABLE output OUTPUT_VARIABLE output)

# Lines by number, empty ones too (the semicolons removed, so that none splits a line).
file(READ ${SOURCE} text)
string(REPLACE ";" "" text "${text}")
string(REPLACE "\n" ";" lines "${text}")
set(expected)
set(number 0)
foreach(line IN LISTS lines)
  math(EXPR number "${number} + 1")
  if(line MATCHES "// refused$")
    list(APPEND expected ${number})
  endif()
endforeach()

get_filename_component(name ${SOURCE} NAME)
string(REGEX MATCHALL "[^\n]*error:[^\n]*" errors "${output}")
set(refused)
foreach(error IN LISTS errors)
  if(error MATCHES "${name}:([0-9]+):[0-9]+: error: use of deleted function")
    list(APPEND refused ${CMAKE_MATCH_1})
  else()
    message(FATAL_ERROR "an error that is no refusal:\n${error}\n\n${output}")
  endif()
endforeach()
list(REMOVE_DUPLICATES refused)
list(SORT refused COMPARE NATURAL)
if(NOT result OR NOT refused STREQUAL expected)
  message(FATAL_ERROR "lines refused: ${refused}\nlines to refuse: ${expected}\n\n${output}")
endif()
