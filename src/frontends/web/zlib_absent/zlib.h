// SPDX-License-Identifier: GPL-2.0-or-later
// The browser build has no zlib: no library of it is packaged for WebAssembly, and the build
// fetches nothing. The font reader is compiled against this stand-in, so a gzip-compressed
// font is refused with the reader's own message ("cannot start gzip decompression"); the
// built-in font is embedded already decompressed and never needs it.
#pragma once

using Bytef = unsigned char;
using uInt = unsigned int;

inline constexpr int Z_OK = 0;
inline constexpr int Z_STREAM_END = 1;
inline constexpr int Z_NO_FLUSH = 0;
inline constexpr int Z_BUF_ERROR = -5;
inline constexpr int Z_VERSION_ERROR = -6;

struct z_stream {
    Bytef* next_in = nullptr;
    uInt avail_in = 0;
    Bytef* next_out = nullptr;
    uInt avail_out = 0;
};

inline int inflateInit2(z_stream*, int) { return Z_VERSION_ERROR; }
inline int inflate(z_stream*, int) { return Z_VERSION_ERROR; }
inline int inflateEnd(z_stream*) { return Z_OK; }
