// SPDX-License-Identifier: GPL-2.0-or-later
// The delay unit a recording is played at, as --unit-us takes it and a recording's header
// states it: microseconds with up to three decimals ("25", "12.5"), more than 0 and at most a
// second, held as nanoseconds so that 12.5 stays 12.5.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zemvo {

// The unit in nanoseconds, or nothing with what is wrong with it in `problem` ("not a length
// in microseconds", "more than a second per unit", "must be more than 0").
std::optional<std::uint64_t> unit_ns_of(std::string_view text, std::string* problem = nullptr);
// The unit in microseconds as --unit-us takes it, its decimals as few as it needs ("12.5").
std::string unit_us_text(std::uint64_t unit_ns);

}  // namespace zemvo
