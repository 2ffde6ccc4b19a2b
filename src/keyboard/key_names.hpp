// SPDX-License-Identifier: GPL-2.0-or-later
// Names of the keys, for input files and messages: "Up", "Space", "F10", "Q", "7"...
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace zemvo {

// The make code of the key with this name (case does not matter), if there is one.
std::optional<std::uint8_t> make_code_named(std::string_view name);
// The name of the key with this make code, or an empty view.
std::string_view key_name(std::uint8_t make_code);

}  // namespace zemvo
