// SPDX-License-Identifier: GPL-2.0-or-later
// "Did you mean": the known name a mistyped one was most likely meant to be, for an unknown
// option on the command line and an unknown key in the config file alike.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zemvo {

// The name of `known` nearest to `given` by edits (a letter added, dropped, changed, or two
// beside each other swapped), when it is near enough to be a slip of the fingers: an edit
// for every five letters, at least one and at most two. A tie goes to the first of `known`.
std::optional<std::string> nearest_name(std::string_view given,
                                        const std::vector<std::string_view>& known);

}  // namespace zemvo
