# SPDX-License-Identifier: GPL-2.0-or-later
# Writes a file's bytes as a C++ array, so the program carries the file inside it.
#   cmake -DINPUT=file -DOUTPUT=file.cpp -DSYMBOL=name -P embed_file.cmake
# defines zemvo::SYMBOL (unsigned char[]) and zemvo::SYMBOL_size.
if(NOT EXISTS "${INPUT}")
  message(FATAL_ERROR "${INPUT} is missing (Debian: install console-data)")
endif()
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" hex_length)
math(EXPR size "${hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
# Sixteen bytes a line.
string(REGEX REPLACE "((0x..,){16})" "\\1\n    " bytes "${bytes}")
file(WRITE "${OUTPUT}.new"
"// SPDX-License-Identifier: GPL-2.0-or-later
// Generated at build time from ${INPUT}; do not edit.
#include <cstddef>

namespace zemvo {

extern const unsigned char ${SYMBOL}[];
extern const std::size_t ${SYMBOL}_size;
const unsigned char ${SYMBOL}[] = {
    ${bytes}
};
const std::size_t ${SYMBOL}_size = ${size};

}  // namespace zemvo
")
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.new")
