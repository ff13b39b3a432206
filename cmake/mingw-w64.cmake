# The Windows x86-64 build, cross-compiled with Debian's MinGW-w64 (the POSIX-threads variant,
# whose libstdc++ has std::thread and std::mutex) and run under Wine:
#   cmake -S . -B build/windows -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
#     -DQUORVEX_MINGW_PREFIXES="$(scripts/windows-deps)"
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)

set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

# The cross-built libraries (scripts/windows-deps); nothing of the build machine is found.
set(QUORVEX_MINGW_PREFIXES "" CACHE STRING "Install folders of the cross-built libraries")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES QUORVEX_MINGW_PREFIXES)
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32 ${QUORVEX_MINGW_PREFIXES})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(pkg_config_dirs "")
foreach(prefix ${QUORVEX_MINGW_PREFIXES})
  list(APPEND pkg_config_dirs ${prefix}/lib/pkgconfig)
endforeach()
string(REPLACE ";" ":" pkg_config_dirs "${pkg_config_dirs}")
set(ENV{PKG_CONFIG_LIBDIR} "${pkg_config_dirs}")
set(ENV{PKG_CONFIG_PATH} "")

# Every library is static; FindOpenSSL then adds the system libraries OpenSSL needs.
set(OPENSSL_USE_STATIC_LIBS TRUE)

# Programs link their C and C++ runtimes in, so that Wine runs them from any folder.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# The tests run the programs under Wine, in a Wine prefix of the build tree's own, without the
# .NET and HTML engines that a new prefix would offer to install. Its user is named 张三, so that
# the profile, the temporary folder and every known folder under it are not ASCII, as for many of
# the program's users: a path read one byte a character fails there. Wine 8 names the user after
# USER (it ignores WINEUSERNAME), and only as it makes the prefix, hence a prefix of that name.
set(QUORVEX_WINE_USER 张三)
find_program(QUORVEX_WINE NAMES wine64 wine HINTS /usr/lib/wine)
if(QUORVEX_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR
      ${CMAKE_COMMAND} -E env WINEDEBUG=-all WINEPREFIX=${CMAKE_BINARY_DIR}/wine-${QUORVEX_WINE_USER}
      USER=${QUORVEX_WINE_USER} LOGNAME=${QUORVEX_WINE_USER} WINEDLLOVERRIDES=mscoree,mshtml=
      ${QUORVEX_WINE})
endif()
