# SPDX-License-Identifier: MIT
# Debian packages through CPack: `sorane` (the window) and `sorane-convert`
# (the command line alone, without Qt), each with its manual page (English
# and Japanese), changelog and machine-readable copyright; sorane-convert
# with its bash completion.

find_program(GZIP gzip REQUIRED)

# Compresses a configured file into the build tree at build time.
function(sorane_gzip in out)
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DGZIP=${GZIP} -DIN=${in} -DOUT=${out}
            -P ${PROJECT_SOURCE_DIR}/cmake/gzip_file.cmake
    DEPENDS ${in} ${PROJECT_SOURCE_DIR}/cmake/gzip_file.cmake
    VERBATIM)
endfunction()

set(packaged ${CMAKE_BINARY_DIR}/packaged)
configure_file(packaging/changelog.Debian.in ${packaged}/changelog.Debian @ONLY)
sorane_gzip(${packaged}/changelog.Debian ${packaged}/changelog.Debian.gz)
set(packaged_files ${packaged}/changelog.Debian.gz)

set(components cli)
set(package_cli sorane-convert)
set(page_cli sorane-convert)
if(SORANE_GUI)
  list(APPEND components gui)
  set(package_gui sorane)
  set(page_gui sorane)
endif()
foreach(component ${components})
  set(package ${package_${component}})
  set(page ${page_${component}})
  configure_file(man/${page}.1.in ${packaged}/${page}.1 @ONLY)
  sorane_gzip(${packaged}/${page}.1 ${packaged}/${page}.1.gz)
  list(APPEND packaged_files ${packaged}/${page}.1.gz)
  install(FILES ${packaged}/${page}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
          COMPONENT ${component})
  # The Japanese page, where man finds it for a Japanese locale.
  configure_file(man/ja/${page}.1.in ${packaged}/ja/${page}.1 @ONLY)
  sorane_gzip(${packaged}/ja/${page}.1 ${packaged}/ja/${page}.1.gz)
  list(APPEND packaged_files ${packaged}/ja/${page}.1.gz)
  install(FILES ${packaged}/ja/${page}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/ja/man1
          COMPONENT ${component})
  install(FILES packaging/copyright
          DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package} COMPONENT ${component})
  # Debian's own files go into the packages only, not into a plain
  # `cmake --install` (CPack installs each component by name).
  install(FILES ${packaged}/changelog.Debian.gz
          DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package} COMPONENT ${component}
          EXCLUDE_FROM_ALL)
  install(FILES packaging/lintian/${package}
          DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides COMPONENT ${component}
          EXCLUDE_FROM_ALL)
endforeach()
add_custom_target(sorane_packaged_docs ALL DEPENDS ${packaged_files})
if(SORANE_GUI)
  # The window's manual in Debian's documentation index (doc-base).
  install(FILES packaging/doc-base/sorane DESTINATION ${CMAKE_INSTALL_DATADIR}/doc-base
          COMPONENT gui EXCLUDE_FROM_ALL)
endif()

# sorane-convert's bash completion, where bash-completion looks for it under
# our prefix (its pkg-config file says where; Debian's is the default).
set(completionsdir ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
find_package(PkgConfig QUIET)
if(PKG_CONFIG_FOUND)
  pkg_get_variable(bash_completion_dir bash-completion completionsdir)
  pkg_get_variable(bash_completion_prefix bash-completion prefix)
  string(LENGTH "${bash_completion_prefix}/" prefix_length)
  string(FIND "${bash_completion_dir}" "${bash_completion_prefix}/" at)
  if(bash_completion_prefix AND at EQUAL 0)
    string(SUBSTRING "${bash_completion_dir}" ${prefix_length} -1 completionsdir)
  endif()
endif()
install(FILES completion/sorane-convert.bash DESTINATION ${completionsdir}
        RENAME sorane-convert COMPONENT cli)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME sorane)
set(CPACK_PACKAGE_VENDOR "Sorane Project")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Sorane Project <maintainers@sorane.example>")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL ${components})

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Sorane Project <maintainers@sorane.example>")
set(CPACK_DEBIAN_PACKAGE_SOURCE sorane)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://sorane.example/)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

set(CPACK_DEBIAN_CLI_PACKAGE_NAME sorane-convert)
set(CPACK_DEBIAN_CLI_PACKAGE_SECTION text)
set(CPACK_COMPONENT_CLI_DESCRIPTION
"convert UCS-2 text files to UTF-8 (command line)
sorane-convert converts text files stored as UCS-2 (16-bit Unicode code
units, in either byte order, with or without byte-order marks anywhere in
the file) into UTF-8, byte for byte, faster than the general converters and
in constant memory.
.
An existing destination is replaced only once its new text is complete, so
a full disk, a read error or a signal never loses the old file. Its messages
follow the locale: English, or Japanese.")

set(CPACK_DEBIAN_GUI_PACKAGE_NAME sorane)
set(CPACK_DEBIAN_GUI_PACKAGE_SECTION utils)
# The platform plugins are loaded at run time, so shlibdeps cannot see them.
set(CPACK_DEBIAN_GUI_PACKAGE_DEPENDS "qt6-qpa-plugins")
set(CPACK_DEBIAN_GUI_PACKAGE_RECOMMENDS
    "fonts-ipafont-gothic, fonts-ipafont-mincho, qt6-translations-l10n")
set(CPACK_COMPONENT_GUI_DESCRIPTION
"convert UCS-2 text files to UTF-8 in a window
Sorane (ソラネ) is a small desktop program with a Japanese interface that
converts text files stored as UCS-2 (16-bit Unicode code units, in either
byte order, with or without byte-order marks) into UTF-8, byte for byte.
.
Pick a file in its built-in file browser, or drop files on its window, and
press the Convert button. Long conversions show their progress and can be
stopped; an existing destination is replaced only once its new text is
complete.")

include(CPack)
