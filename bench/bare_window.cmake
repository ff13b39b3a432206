# The yardstick of bench/desktop_startup.sh: a bare GTK + WebKitGTK window showing one button.
# Built where the program's own window is, with the font look-up counter it preloads.
if(TARGET quorvex_shell_desktop_timed)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(BARE_WINDOW REQUIRED IMPORTED_TARGET gtk+-3.0 webkit2gtk-4.1)
  add_executable(bare_window ${CMAKE_CURRENT_LIST_DIR}/bare_window.cc)
  target_link_libraries(bare_window PRIVATE PkgConfig::BARE_WINDOW)
  # GTK's headers use old-style casts and deprecated declarations of their own.
  target_compile_options(bare_window PRIVATE -Wno-deprecated-declarations)
  pkg_check_modules(FONTCONFIG REQUIRED IMPORTED_TARGET fontconfig)
  add_library(font_lookups MODULE ${CMAKE_CURRENT_LIST_DIR}/font_lookups.cc)
  target_link_libraries(font_lookups PRIVATE PkgConfig::FONTCONFIG ${CMAKE_DL_LIBS})
endif()
