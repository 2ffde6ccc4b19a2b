# SPDX-License-Identifier: GPL-2.0-or-later
# Writes a font file decompressed, for a build that has no zlib to inflate it at run time.
#   cmake -DINPUT=font.psf.gz -DOUTPUT=font.psf -P gunzip.cmake
# A file that is not gzip-compressed is copied as it is.
if(NOT EXISTS "${INPUT}")
  message(FATAL_ERROR "${INPUT} is missing (Debian: install console-data)")
endif()
file(READ "${INPUT}" magic LIMIT 2 HEX)
if(magic STREQUAL "1f8b")
  find_program(GZIP_PROGRAM gzip REQUIRED)
  execute_process(COMMAND "${GZIP_PROGRAM}" -dc "${INPUT}" OUTPUT_FILE "${OUTPUT}.new"
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${INPUT}: broken gzip data")
  endif()
else()
  configure_file("${INPUT}" "${OUTPUT}.new" COPYONLY)
endif()
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.new")
