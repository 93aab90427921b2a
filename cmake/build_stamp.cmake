# SPDX-License-Identifier: MIT
# Writes the About window's build stamp ("Dec  5 2026  09:03:07") into OUT.
# With SOURCE_DATE_EPOCH set (reproducible builds) the stamp is that moment
# in UTC; CMake's TIMESTAMP reads the variable itself.
set(zone)
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(zone UTC)
endif()
string(TIMESTAMP month "%b" ${zone})
string(TIMESTAMP day "%d" ${zone})
string(REGEX REPLACE "^0" " " day "${day}")
string(TIMESTAMP rest "%Y  %H:%M:%S" ${zone})
# Written every time it runs (it runs only when the sources changed), so that
# the build sees it newer than they are.
file(WRITE "${OUT}" "#define SORANE_BUILD_STAMP \"${month} ${day} ${rest}\"\n")
