# SPDX-License-Identifier: GPL-2.0-or-later
# Writes the version header at every build: the project's version, with the git revision when
# built from a checkout, so --version never names a stale commit. The file is rewritten only
# when its text changes, so an unchanged revision rebuilds nothing.
#   cmake -DVERSION=x.y.z -DSOURCE_DIR=... -DOUTPUT=.../version.hpp -DGIT=git -P version.cmake
set(text "${VERSION}")
if(GIT AND EXISTS "${SOURCE_DIR}/.git")
  execute_process(COMMAND "${GIT}" rev-parse --short HEAD
                  WORKING_DIRECTORY "${SOURCE_DIR}"
                  OUTPUT_VARIABLE revision OUTPUT_STRIP_TRAILING_WHITESPACE
                  ERROR_QUIET RESULT_VARIABLE result)
  if(result EQUAL 0 AND revision)
    set(text "${VERSION} (git ${revision})")
  endif()
endif()
set(header "// Generated at build time.\n#pragma once\n#define ZEMVO_VERSION \"${text}\"\n")
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" old)
else()
  set(old "")
endif()
if(NOT old STREQUAL header)
  file(WRITE "${OUTPUT}" "${header}")
endif()
