// SPDX-License-Identifier: GPL-2.0-or-later
// Text checks and escapes shared by the request handling and the page.
#pragma once

#include <string>
#include <string_view>

namespace zemvo::server {

// Well-formed UTF-8 (no overlong forms, no surrogates); `bad_offset` names the first byte
// that is not.
bool is_utf8(std::string_view text, std::size_t* bad_offset = nullptr);

// For HTML text and attribute values: & < > " ' as character references.
std::string html_escape(std::string_view text);

// A name as the game draws it: each byte its code page 437 glyph, as UTF-8 text.
std::string cp437_glyphs(std::string_view bytes);

// Text from a request shown in the log: controls and non-ASCII bytes as \xNN, at most `limit`
// bytes of it.
std::string log_safe(std::string_view text, std::size_t limit = 200);

}  // namespace zemvo::server
