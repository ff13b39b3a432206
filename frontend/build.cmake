# Builds the user interface with Vite into this build tree when its sources change, once per
# build tree, and registers its unit tests. Sets QUORVEX_FRONTEND_DIST (the built tree) and
# QUORVEX_FRONTEND_STAMP (a file the build touches after each Vite run); leaves the stamp empty
# when Node.js is missing, so the program carries the placeholder page instead.
set(frontend_dir ${CMAKE_SOURCE_DIR}/frontend)
find_program(QUORVEX_NODE_PROGRAM node)
set(QUORVEX_FRONTEND_DIST ${CMAKE_BINARY_DIR}/frontend/dist)
set(QUORVEX_FRONTEND_STAMP "")

if(NOT QUORVEX_NODE_PROGRAM)
  message(WARNING "node was not found: the program embeds the placeholder page (run scripts/setup)")
  return()
endif()

file(GLOB_RECURSE frontend_sources CONFIGURE_DEPENDS
  ${frontend_dir}/src/* ${frontend_dir}/public/*)
# The page names the relay's site of this build until the core names the one it talks to; the
# file changes only with the origin, so a new origin builds the page again.
set(frontend_origin_file ${CMAKE_BINARY_DIR}/frontend/web-origin.txt)
file(CONFIGURE OUTPUT ${frontend_origin_file} CONTENT "${QUORVEX_WEB_ORIGIN}\n")
list(APPEND frontend_sources ${frontend_dir}/index.html ${frontend_dir}/vite.config.ts
  ${frontend_dir}/package-lock.json ${CMAKE_SOURCE_DIR}/src/services/contract.json
  ${frontend_origin_file})
set(QUORVEX_FRONTEND_STAMP ${CMAKE_BINARY_DIR}/frontend/dist.stamp)
add_custom_command(
  OUTPUT ${QUORVEX_FRONTEND_STAMP}
  COMMAND ${CMAKE_COMMAND} -E env QUORVEX_FRONTEND_OUT=${QUORVEX_FRONTEND_DIST}
          QUORVEX_WEB_ORIGIN=${QUORVEX_WEB_ORIGIN}
          ${QUORVEX_NODE_PROGRAM} ${frontend_dir}/scripts/build.mjs
  COMMAND ${CMAKE_COMMAND} -E touch ${QUORVEX_FRONTEND_STAMP}
  DEPENDS ${frontend_sources}
  WORKING_DIRECTORY ${frontend_dir}
  COMMENT "Building the user interface (Vite)"
  VERBATIM)

# The unit and component tests, the type check, the format check and the lint run no C++, so the
# sanitizer and the Windows builds leave them to the normal one; CTest reads their outcome like any
# other test's.
if(QUORVEX_SANITIZE OR CMAKE_CROSSCOMPILING)
  return()
endif()
add_test(NAME frontend_unit
  COMMAND ${QUORVEX_NODE_PROGRAM} node_modules/vitest/vitest.mjs run --reporter=default
  WORKING_DIRECTORY ${frontend_dir})
set_tests_properties(frontend_unit PROPERTIES LABELS frontend TIMEOUT 900 COST 20)

add_test(NAME frontend_typecheck
  COMMAND ${QUORVEX_NODE_PROGRAM} node_modules/vue-tsc/bin/vue-tsc.js --noEmit -p tsconfig.json
  WORKING_DIRECTORY ${frontend_dir})
set_tests_properties(frontend_typecheck PROPERTIES LABELS frontend TIMEOUT 900 COST 30)

# The page's sources as Prettier lays them out (npm run format).
add_test(NAME frontend_format
  COMMAND ${QUORVEX_NODE_PROGRAM} node_modules/prettier/bin/prettier.cjs --check "src/**/*.{ts,vue}"
  WORKING_DIRECTORY ${frontend_dir})
set_tests_properties(frontend_format PROPERTIES LABELS frontend TIMEOUT 900 COST 10)

add_test(NAME frontend_lint
  COMMAND ${QUORVEX_NODE_PROGRAM} node_modules/eslint/bin/eslint.js --max-warnings 0 .
  WORKING_DIRECTORY ${frontend_dir})
set_tests_properties(frontend_lint PROPERTIES LABELS frontend TIMEOUT 900 COST 20)
