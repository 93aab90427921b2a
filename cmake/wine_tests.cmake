# SPDX-License-Identifier: MIT
# Tests of the cross-built programs under wine, in one prefix of the build
# tree's own, as a Japanese user sees Windows (LANG=ja_JP.UTF-8, the MS fonts
# drawn with the IPA fonts).
#
#   sorane_wine_test(NAME <name> [GUI] [TIMEOUT <seconds>] COMMAND <command> [<arg>...])
#
# registers a test like add_test: a target as <command> runs under wine (the
# toolchain's emulator), anything else on the host with WINEPREFIX set
# (${SORANE_PYTHON3} for a script). GUI
# marks a test that shows windows: it needs an X display (`make
# test-windows` runs the tests under Xvfb; by hand: xvfb-run -a -s "-screen
# 0 1280x1024x24" ctest ...), and no two such tests run at once, since they
# share the display's keyboard focus. A test's own environment goes after
# these: set_property(TEST <name> APPEND PROPERTY ENVIRONMENT VAR=value).

set(SORANE_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix)
# LC_ALL and LANGUAGE would override LANG.
set(SORANE_WINE_ENVIRONMENT WINEPREFIX=${SORANE_WINEPREFIX} WINEDEBUG=-all LANG=ja_JP.UTF-8)
# A 32-bit build is tested on 32-bit Windows (the 64-bit one runs 32-bit
# programs too, but a 32-bit Windows runs nothing else).
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  list(APPEND SORANE_WINE_ENVIRONMENT WINEARCH=win32)
endif()
set(SORANE_WINE_ENVIRONMENT_MODIFICATION LC_ALL=unset: LC_MESSAGES=unset: LANGUAGE=unset:)

# The prefix is made or brought up to date before the first test that needs
# it; after the last one, the wine session is waited out, so that none of its
# processes outlives the run (or the virtual display under it): what still
# runs a minute on, left by a test that failed, is ended, and that fails.
add_test(NAME wine_prefix COMMAND ${PROJECT_SOURCE_DIR}/tests/wine_prefix.sh)
add_test(NAME wine_session_end COMMAND sh -c
  "timeout 60 wineserver -w || { echo 'wine processes still ran after the tests: ended' >&2; wineserver -k; exit 1; }")
set_tests_properties(wine_prefix wine_session_end PROPERTIES
  ENVIRONMENT "${SORANE_WINE_ENVIRONMENT}"
  ENVIRONMENT_MODIFICATION "${SORANE_WINE_ENVIRONMENT_MODIFICATION}"
  TIMEOUT 300)
set_tests_properties(wine_prefix PROPERTIES FIXTURES_SETUP wine_prefix)
set_tests_properties(wine_session_end PROPERTIES FIXTURES_CLEANUP wine_prefix)

find_program(SORANE_XDOTOOL xdotool)
# For the tests that are scripts on the host (starting wine, driving the
# display with xdotool): Debian's own python3, which install-deps installs,
# before any other on the PATH.
find_program(SORANE_PYTHON3 python3 HINTS /usr/bin)

function(sorane_wine_test)
  cmake_parse_arguments(PARSE_ARGV 0 arg "GUI" "NAME;TIMEOUT" "COMMAND")
  if(NOT arg_NAME OR NOT arg_COMMAND)
    message(FATAL_ERROR "sorane_wine_test: NAME and COMMAND are needed")
  endif()
  if(NOT arg_TIMEOUT)
    set(arg_TIMEOUT 600)
  endif()
  add_test(NAME ${arg_NAME} COMMAND ${arg_COMMAND})
  set(fixtures wine_prefix)
  if(arg_GUI)
    # Says plainly when there is no display, rather than letting each window
    # test fail on its own.
    if(NOT TEST wine_display)
      add_test(NAME wine_display COMMAND sh -c
        "[ -n \"$DISPLAY\" ] && \"$0\" getdisplaygeometry || { echo 'no X display: run these tests through make test-windows, or under xvfb-run' >&2; exit 1; }"
        ${SORANE_XDOTOOL})
      set_tests_properties(wine_display PROPERTIES FIXTURES_SETUP wine_display TIMEOUT 30)
    endif()
    list(APPEND fixtures wine_display)
    set_tests_properties(${arg_NAME} PROPERTIES RESOURCE_LOCK wine_display)
  endif()
  set_tests_properties(${arg_NAME} PROPERTIES
    ENVIRONMENT "${SORANE_WINE_ENVIRONMENT}"
    ENVIRONMENT_MODIFICATION "${SORANE_WINE_ENVIRONMENT_MODIFICATION}"
    FIXTURES_REQUIRED "${fixtures}"
    TIMEOUT ${arg_TIMEOUT})
endfunction()
