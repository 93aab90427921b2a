# SPDX-License-Identifier: MIT
# Writes the translations of a message catalogue as C++ initialisers,
# {"English", "translation"}, one a line, for a build without gettext:
#   cmake -DPO=po/ja.po -DOUT=ja_messages.inc -P po_table.cmake
# Both texts keep the catalogue's C escapes. Entries with plural forms,
# fuzzy ones and untranslated ones are left out, as msgfmt leaves out the
# last two.

cmake_policy(VERSION 3.25)
file(READ "${PO}" text)
# CMake's lists split at semicolons, group at square brackets and escape
# with backslashes: those stand in for themselves as markers meanwhile.
string(REPLACE "\\" "@BACKSLASH@" text "${text}")
string(REPLACE ";" "@SEMICOLON@" text "${text}")
string(REPLACE "[" "@OPEN@" text "${text}")
string(REPLACE "]" "@CLOSE@" text "${text}")
string(REPLACE "\n" ";" lines "${text}")

set(table "")
set(id "")
set(str "")
set(part "")
set(skip FALSE)
macro(end_entry)
  if(NOT skip AND NOT id STREQUAL "" AND NOT str STREQUAL "")
    string(APPEND table "{\"${id}\", \"${str}\"},\n")
  endif()
  set(id "")
  set(str "")
  set(part "")
  set(skip FALSE)
endmacro()

foreach(line IN LISTS lines)
  if(line MATCHES "^#,.*fuzzy")
    set(skip TRUE)
  elseif(line MATCHES "^msgid \"(.*)\"$")
    set(id "${CMAKE_MATCH_1}")
    set(part id)
  elseif(line MATCHES "^msgid_plural ")
    set(skip TRUE)
    set(part "")
  elseif(line MATCHES "^msgstr \"(.*)\"$")
    set(str "${CMAKE_MATCH_1}")
    set(part str)
  elseif(line MATCHES "^\"(.*)\"$")
    if(part STREQUAL "id")
      string(APPEND id "${CMAKE_MATCH_1}")
    elseif(part STREQUAL "str")
      string(APPEND str "${CMAKE_MATCH_1}")
    endif()
  elseif(line STREQUAL "" OR line MATCHES "^#")
    if(NOT part STREQUAL "")
      end_entry()
    endif()
  else()
    set(part "")
  endif()
endforeach()
end_entry()

string(REPLACE "@BACKSLASH@" "\\" table "${table}")
string(REPLACE "@SEMICOLON@" ";" table "${table}")
string(REPLACE "@OPEN@" "[" table "${table}")
string(REPLACE "@CLOSE@" "]" table "${table}")
file(WRITE "${OUT}" "// Made by cmake/po_table.cmake from ${PO}.\n${table}")
