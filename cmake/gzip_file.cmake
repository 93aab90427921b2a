# SPDX-License-Identifier: MIT
# Compresses IN into OUT as Debian wants it: best compression, and no name
# or time stamp inside, so that two builds give the same bytes.
execute_process(COMMAND ${GZIP} -9nc ${IN} OUTPUT_FILE ${OUT} RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "gzip failed on ${IN}")
endif()
