# SPDX-License-Identifier: MIT
# What dh_strip does besides stripping: the compiler's .comment and .note
# sections go too, in the Debian packages only (CPack strips the rest).
function(sorane_package_strip target component)
  if(WIN32 OR NOT CMAKE_OBJCOPY)
    return()
  endif()
  install(CODE "execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment --remove-section=.note
                                  \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/$<TARGET_FILE_NAME:${target}>\"
                                  COMMAND_ERROR_IS_FATAL ANY)"
          COMPONENT ${component} EXCLUDE_FROM_ALL)
endfunction()
