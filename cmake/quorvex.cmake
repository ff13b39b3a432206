# quorvex_library(NAME SOURCES ... DEPS ...): one component library, quorvex_<NAME>.
# Public headers are included as "<component>/<file>.h" from src/.
function(quorvex_library name)
  cmake_parse_arguments(arg "" "" "SOURCES;DEPS" ${ARGN})
  set(target quorvex_${name})
  if(arg_SOURCES)
    add_library(${target} STATIC ${arg_SOURCES})
    target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR}/src)
    target_link_libraries(${target} PUBLIC ${arg_DEPS})
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${CMAKE_SOURCE_DIR}/src)
    target_link_libraries(${target} INTERFACE ${arg_DEPS})
  endif()
endfunction()

# quorvex_test(NAME SOURCES ... DEPS ... [LABEL label] [WINE_SECONDS s]): one GoogleTest program,
# registered with CTest test by test, so that a failure names the case. WINE_SECONDS, for the
# longest programs under Wine, where the program is one test: a fresh tree has no timings of
# earlier runs, and CTest starts the costliest tests first, so that none of them ends the run
# alone.
function(quorvex_test name)
  cmake_parse_arguments(arg "" "LABEL;WINE_SECONDS" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${arg_SOURCES})
  target_link_libraries(${name} PRIVATE ${arg_DEPS} GTest::gmock GTest::gtest_main)
  # The code under test keeps the build's optimisation; the test program's own sources, whose
  # long test bodies and GoogleTest's templates took most of an optimised build's compile time,
  # are optimised only as far as a quick compile allows (-Og keeps the warnings that need the
  # optimiser's analysis).
  target_compile_options(${name} PRIVATE $<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-Og>)
  if(CMAKE_CROSSCOMPILING)
    # Under an emulator (Wine) every start costs a second: one CTest test per program, whose
    # output still names the failing case. The cases known not to pass there yet
    # (cmake/windows-skips.cmake) are left out and listed.
    set(filter)
    if(quorvex_windows_skip_${name})
      list(JOIN quorvex_windows_skip_${name} ":" filter)
      set(filter "--gtest_filter=-${filter}")
      list(JOIN quorvex_windows_skip_${name} "\n  " listed)
      file(APPEND ${CMAKE_BINARY_DIR}/skipped-tests.txt "${name}:\n  ${listed}\n")
    endif()
    add_test(NAME ${name} COMMAND ${name} ${filter})
    set_tests_properties(${name} PROPERTIES TIMEOUT 900 LABELS "${arg_LABEL}"
                         FIXTURES_REQUIRED quorvex_emulator)
    if(arg_WINE_SECONDS)
      set_tests_properties(${name} PROPERTIES COST ${arg_WINE_SECONDS})
    endif()
  else()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300 LABELS "${arg_LABEL}")
  endif()
endfunction()

# quorvex_test_stub_tool(TEST): puts the stand-in tool (testsupport/stub_tool.cc) beside the
# test program TEST, where the test finds it.
function(quorvex_test_stub_tool test)
  # Copied at every build, so that a changed tool reaches a test that was not linked again.
  add_custom_target(${test}_stub_tool
    COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:quorvex_stub_tool>
            $<TARGET_FILE_DIR:${test}>)
  add_dependencies(${test}_stub_tool quorvex_stub_tool)
  add_dependencies(${test} ${test}_stub_tool)
endfunction()

if(WIN32)
  include(${CMAKE_CURRENT_LIST_DIR}/webview2.cmake)
endif()

if(CMAKE_CROSSCOMPILING)
  include(${CMAKE_CURRENT_LIST_DIR}/windows-skips.cmake)
  file(WRITE ${CMAKE_BINARY_DIR}/skipped-tests.txt "")
endif()

# Wine makes its prefix at the first start, which the tests must not race to do.
if(CMAKE_CROSSCOMPILING AND CMAKE_CROSSCOMPILING_EMULATOR)
  add_test(NAME emulator_prefix COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} wineboot --init)
  set_tests_properties(emulator_prefix PROPERTIES TIMEOUT 300 FIXTURES_SETUP quorvex_emulator)
  # The suite means to run as a user whose name is not ASCII (cmake/mingw-w64.cmake).
  add_test(NAME emulator_user COMMAND test -d
           ${CMAKE_BINARY_DIR}/wine-${QUORVEX_WINE_USER}/drive_c/users/${QUORVEX_WINE_USER})
  set_tests_properties(emulator_user PROPERTIES DEPENDS emulator_prefix
                       FIXTURES_SETUP quorvex_emulator)
  # There is no display: Wine's null display driver gives the tests' programs real windows
  # that are shown nowhere (a desktop application's close request goes to its windows).
  add_test(NAME emulator_display COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} reg add
           "HKCU\\Software\\Wine\\Drivers" /v Graphics /d null /f)
  set_tests_properties(emulator_display PROPERTIES TIMEOUT 300 DEPENDS emulator_prefix
                       FIXTURES_SETUP quorvex_emulator)
endif()

# quorvex_bench(NAME SOURCES ... DEPS ...): one Google Benchmark program under bench/.
function(quorvex_bench name)
  cmake_parse_arguments(arg "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${arg_SOURCES})
  target_link_libraries(${name} PRIVATE ${arg_DEPS} benchmark::benchmark_main)
endfunction()

include(GoogleTest)
