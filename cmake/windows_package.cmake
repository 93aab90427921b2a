# SPDX-License-Identifier: MIT
# The Windows packages, into the top of the build tree: a portable zip per
# processor (sorane-VERSION-win64.zip from an x86-64 build,
# sorane-VERSION-win32.zip from an i686 one) and, where NSIS's makensis is
# found, from an x86-64 build, one installer for both
# (sorane-VERSION-setup.exe): a 32-bit program, which installs the 64-bit
# programs on 64-bit Windows and the 32-bit ones, taken from the i686 build
# tree SORANE_WINDOWS32_DIR, on 32-bit Windows. They hold the programs
# stripped, the manual beside sorane.exe, the licence and a short README in
# Japanese. `cmake --build B --target windows_packages` makes them (they are
# part of the default build too, for the test that installs the setup).

if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(SORANE_WINDOWS_BITS 32)
else()
  set(SORANE_WINDOWS_BITS 64)
endif()
set(SORANE_WINDOWS_PACKAGE_BASE sorane-${PROJECT_VERSION}-win${SORANE_WINDOWS_BITS})
set(SORANE_WINDOWS_ZIP ${CMAKE_BINARY_DIR}/${SORANE_WINDOWS_PACKAGE_BASE}.zip)
set(SORANE_WINDOWS32_DIR "" CACHE PATH
    "An i686 build tree whose programs the installer holds for 32-bit Windows (x86-64 builds)")
set(SORANE_WINDOWS64_DIR "" CACHE PATH
    "An x86-64 build tree whose setup the tests install on 32-bit Windows (i686 builds)")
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

# The manual and its pictures beside sorane.exe, where F1 looks for them.
if(TARGET sorane)
  foreach(file ${SORANE_MANUAL_FILES})
    get_filename_component(name ${file} NAME)
    add_custom_command(OUTPUT ${stage}/${name}
      COMMAND ${CMAKE_COMMAND} -E copy ${file} ${stage}/${name}
      DEPENDS ${file} VERBATIM)
    list(APPEND shipped ${name})
    list(APPEND shipped_paths ${stage}/${name})
  endforeach()
endif()
add_custom_target(windows_stage ALL DEPENDS ${shipped_paths})

# The zip's mark of the portable copy, which then keeps its settings in it
# (platform/win32/application_win32.cpp); the installer leaves it out.
set(zip_only)
set(zip_only_paths)
if(TARGET sorane)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/sorane.ini ${stage}/sorane.ini COPYONLY)
  set(zip_only sorane.ini)
  set(zip_only_paths ${stage}/sorane.ini)
endif()

# The files at the top of the zip: Explorer's "Extract All" already makes a
# folder named after it.
add_custom_command(OUTPUT ${SORANE_WINDOWS_ZIP}
  COMMAND ${CMAKE_COMMAND} -E rm -f ${SORANE_WINDOWS_ZIP}
  COMMAND ${CMAKE_COMMAND} -E tar cf ${SORANE_WINDOWS_ZIP} --format=zip -- ${shipped} ${zip_only}
  WORKING_DIRECTORY ${stage}
  DEPENDS ${shipped_paths} ${zip_only_paths}
  COMMENT "Making ${SORANE_WINDOWS_PACKAGE_BASE}.zip"
  VERBATIM)
set(packages ${SORANE_WINDOWS_ZIP})

find_program(SORANE_MAKENSIS makensis)
if(SORANE_MAKENSIS AND SORANE_WINDOWS_BITS EQUAL 64)
  set(SORANE_WINDOWS_SETUP ${CMAKE_BINARY_DIR}/sorane-${PROJECT_VERSION}-setup.exe)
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
  set(depends ${nsi} ${shipped_paths} ${PROJECT_SOURCE_DIR}/resources/sorane.ico)
  if(SORANE_WINDOWS32_DIR)
    # The i686 tree's programs, staged there by its own build (started from
    # here, so that one build makes the whole installer), its zip with them.
    list(APPEND defines -DSTAGE32=${SORANE_WINDOWS32_DIR}/windows-package)
    set(stage32)
    foreach(program ${programs})
      list(APPEND stage32 ${SORANE_WINDOWS32_DIR}/windows-package/${program}.exe)
    endforeach()
    add_custom_target(windows32_stage
      COMMAND ${CMAKE_COMMAND} --build ${SORANE_WINDOWS32_DIR} --target windows_packages
      BYPRODUCTS ${stage32}
      COMMENT "The 32-bit programs, in ${SORANE_WINDOWS32_DIR}"
      VERBATIM)
    list(APPEND depends ${stage32})
  endif()
  add_custom_command(OUTPUT ${SORANE_WINDOWS_SETUP}
    COMMAND ${SORANE_MAKENSIS} -V2 -WX -INPUTCHARSET UTF8 ${defines} ${nsi}
    DEPENDS ${depends}
    COMMENT "Making sorane-${PROJECT_VERSION}-setup.exe"
    VERBATIM)
  list(APPEND packages ${SORANE_WINDOWS_SETUP})
elseif(NOT SORANE_MAKENSIS)
  message(WARNING "makensis (Debian: nsis) not found: no Windows installer is made")
elseif(SORANE_WINDOWS64_DIR)
  # Made there, with this tree's programs in it.
  set(SORANE_WINDOWS_SETUP ${SORANE_WINDOWS64_DIR}/sorane-${PROJECT_VERSION}-setup.exe)
endif()
add_custom_target(windows_packages ALL DEPENDS ${packages})
if(TARGET windows32_stage)
  add_dependencies(windows_packages windows32_stage)
endif()
