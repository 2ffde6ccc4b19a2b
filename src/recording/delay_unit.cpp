// SPDX-License-Identifier: GPL-2.0-or-later
#include "recording/delay_unit.hpp"

#include <charconv>

namespace zemvo {

// Splits at the first point, so a second one lands in the fraction and fails the digit test.
// "12.5" gives 12 and 500, hence 12500; ".5" and "12." pass too.
std::optional<std::uint64_t> unit_ns_of(std::string_view text, std::string* problem) {
    const auto refused = [problem](const char* why) -> std::optional<std::uint64_t> {
        if (problem != nullptr) {
            *problem = why;
        }
        return std::nullopt;
    };
    const auto point = text.find('.');
    const std::string_view whole = text.substr(0, point);
    const std::string_view fraction =
        point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
    const auto digits_only = [](std::string_view part) {
        return part.find_first_not_of("0123456789") == std::string_view::npos;
    };
    // Checked as a whole, so that a message shows what was given, not a piece of it.
    if (fraction.size() > 3 || (whole.empty() && fraction.empty()) || !digits_only(whole) ||
        !digits_only(fraction)) {
        return refused("not a length in microseconds");
    }
    constexpr std::uint64_t second_ns = 1000000000;
    std::uint64_t us = 0;
    // An empty whole part must skip from_chars, which would report an error and turn ".5" into a
    // full second.
    if (!whole.empty() &&
        std::from_chars(whole.data(), whole.data() + whole.size(), us).ec != std::errc{}) {
        us = second_ns;  // digits enough to overflow the count: far more than a second
    }
    std::uint64_t ns_part = 0;
    // Missing decimals count as zeros on the right: "5" becomes 500, "05" becomes 50.
    for (std::size_t i = 0; i < 3; ++i) {
        ns_part =
            ns_part * 10 + (i < fraction.size() ? static_cast<unsigned>(fraction[i] - '0') : 0);
    }
    // The first test also keeps the multiplication from overflowing. Exactly 1000000 microseconds
    // passes, but not with a fraction above 0.
    if (us > second_ns / 1000 || us * 1000 + ns_part > second_ns) {
        return refused("more than a second per unit");
    }
    const std::uint64_t ns = us * 1000 + ns_part;
    if (ns == 0) {
        return refused("must be more than 0");
    }
    return ns;
}

std::string unit_us_text(std::uint64_t unit_ns) {
    std::string text = std::to_string(unit_ns / 1000);
    if (const std::uint64_t ns = unit_ns % 1000; ns != 0) {
        // Adding 1000 keeps the leading zeros: 50 becomes "1050", then "050", and trimmed "05".
        std::string fraction = std::to_string(ns + 1000).substr(1);
        fraction.erase(fraction.find_last_not_of('0') + 1);
        text += "." + fraction;
    }
    return text;
}

}  // namespace zemvo
