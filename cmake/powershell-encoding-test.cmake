# The check that a PowerShell script reads right in Windows PowerShell 5.1, which every Windows 10
# and 11 has: without a byte-order mark 5.1 reads a script in the system's ANSI code page, so a
# UTF-8 script that is not pure ASCII turns into other characters (on a Western system some
# become quotation marks and the script no longer parses). Passes for a script that starts with
# the UTF-8 byte-order mark or holds only ASCII.
#   cmake -DSCRIPT=... -P powershell-encoding-test.cmake
file(READ ${SCRIPT} bytes HEX)
if(bytes MATCHES "^efbbbf")
  return()
endif()
# Pairs of hexadecimal digits, each below 80.
if(NOT bytes MATCHES "^([0-7][0-9a-f])*$")
  message(FATAL_ERROR "${SCRIPT} is neither ASCII nor UTF-8 with a byte-order mark: "
                      "Windows PowerShell 5.1 reads it in the ANSI code page")
endif()
