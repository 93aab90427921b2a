# SPDX-License-Identifier: MIT
# The Windows packages, into the top of the build tree: a portable zip
# (sorane-VERSION-win64.zip) and, where NSIS's makensis is found, an installer
# (sorane-VERSION-win64-setup.exe). Both hold the programs stripped, the
# licence and a short README in Japanese; the window program when it is built.
# `cmake --build B --target windows_packages` makes them (they are part of
# the default build too, for the test that installs the setup).

set(SORANE_WINDOWS_PACKAGE_BASE sorane-${PROJECT_VERSION}-win64)
set(SORANE_WINDOWS_ZIP ${CMAKE_BINARY_DIR}/${SORANE_WINDOWS_PACKAGE_BASE}.zip)
set(SORANE_WINDOWS_SETUP ${CMAKE_BINARY_DIR}/${SORANE_WINDOWS_PACKAGE_BASE}-setup.exe)
# The files as shipped.
set(stage ${CMAKE_BINARY_DIR}/windows-package)

# Texts for Notepad: CR LF line ends (Notepad before Windows 10 1809 shows
# LF-only text as one line), and the README, which is Japanese, in UTF-8 with
# a byte-order mark (Notepad before Windows 10 1903 read UTF-8 without it in
# the ANSI code page, as mojibake).
string(ASCII 239 187 191 bom)
configure_file(${PROJECT_SOURCE_DIR}/LICENSE ${stage}/LICENSE.txt @ONLY NEWLINE_STYLE CRLF)
file(READ ${PROJECT_SOURCE_DIR}/packaging/windows/README-ja.txt readme)
file(CONFIGURE OUTPUT ${stage}/README-ja.txt CONTENT "${bom}${readme}" @ONLY NEWLINE_STYLE CRLF)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${PROJECT_SOURCE_DIR}/packaging/windows/README-ja.txt)
set(shipped LICENSE.txt README-ja.txt)
set(shipped_paths ${stage}/LICENSE.txt ${stage}/README-ja.txt)

# The programs without their symbols (a quarter of their size).
set(programs sorane-convert)
if(TARGET sorane)
  list(APPEND programs sorane)
endif()
foreach(program ${programs})
  set(out ${stage}/${program}.exe)
  if(CMAKE_STRIP)
    add_custom_command(OUTPUT ${out}
      COMMAND ${CMAKE_STRIP} --strip-all -o ${out} $<TARGET_FILE:${program}>
      DEPENDS ${program} VERBATIM)
  else()
    add_custom_command(OUTPUT ${out}
      COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:${program}> ${out}
      DEPENDS ${program} VERBATIM)
  endif()
  list(APPEND shipped ${program}.exe)
  list(APPEND shipped_paths ${out})
endforeach()

# The files at the top of the zip: Explorer's "Extract All" already makes a
# folder named after it.
add_custom_command(OUTPUT ${SORANE_WINDOWS_ZIP}
  COMMAND ${CMAKE_COMMAND} -E rm -f ${SORANE_WINDOWS_ZIP}
  COMMAND ${CMAKE_COMMAND} -E tar cf ${SORANE_WINDOWS_ZIP} --format=zip -- ${shipped}
  WORKING_DIRECTORY ${stage}
  DEPENDS ${shipped_paths}
  COMMENT "Making ${SORANE_WINDOWS_PACKAGE_BASE}.zip"
  VERBATIM)
set(packages ${SORANE_WINDOWS_ZIP})

find_program(SORANE_MAKENSIS makensis)
if(SORANE_MAKENSIS)
  # VIProductVersion wants four numbers.
  set(version ${PROJECT_VERSION_MAJOR})
  foreach(part MINOR PATCH TWEAK)
    if(PROJECT_VERSION_${part} STREQUAL "")
      string(APPEND version .0)
    else()
      string(APPEND version .${PROJECT_VERSION_${part}})
    endif()
  endforeach()
  set(nsi ${PROJECT_SOURCE_DIR}/packaging/windows/sorane.nsi)
  set(defines -DVERSION=${version} -DSTAGE=${stage} -DOUTFILE=${SORANE_WINDOWS_SETUP}
              -DICON=${PROJECT_SOURCE_DIR}/resources/sorane.ico)
  if(TARGET sorane)
    list(APPEND defines -DWITH_WINDOW)
  endif()
  add_custom_command(OUTPUT ${SORANE_WINDOWS_SETUP}
    COMMAND ${SORANE_MAKENSIS} -V2 -WX -INPUTCHARSET UTF8 ${defines} ${nsi}
    DEPENDS ${nsi} ${shipped_paths} ${PROJECT_SOURCE_DIR}/resources/sorane.ico
    COMMENT "Making ${SORANE_WINDOWS_PACKAGE_BASE}-setup.exe"
    VERBATIM)
  list(APPEND packages ${SORANE_WINDOWS_SETUP})
else()
  message(WARNING "makensis (Debian: nsis) not found: no Windows installer is made")
endif()
add_custom_target(windows_packages ALL DEPENDS ${packages})
