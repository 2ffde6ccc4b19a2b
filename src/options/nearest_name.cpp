// SPDX-License-Identifier: GPL-2.0-or-later
#include "options/nearest_name.hpp"

#include <algorithm>

namespace zemvo {

namespace {

// The optimal string alignment distance: Levenshtein's with neighbours swapped as one edit
// ("plaette" is one slip from "palette", not two).
std::size_t edits_between(std::string_view a, std::string_view b) {
    const std::size_t width = b.size() + 1;
    std::vector<std::size_t> d((a.size() + 1) * width);
    const auto at = [&](std::size_t i, std::size_t j) -> std::size_t& { return d[i * width + j]; };
    for (std::size_t i = 0; i <= a.size(); ++i) {
        at(i, 0) = i;
    }
    for (std::size_t j = 0; j <= b.size(); ++j) {
        at(0, j) = j;
    }
    for (std::size_t i = 1; i <= a.size(); ++i) {
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t changed = a[i - 1] == b[j - 1] ? 0 : 1;
            at(i, j) = std::min({at(i - 1, j) + 1, at(i, j - 1) + 1, at(i - 1, j - 1) + changed});
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
                at(i, j) = std::min(at(i, j), at(i - 2, j - 2) + 1);
            }
        }
    }
    return at(a.size(), b.size());
}

}  // namespace

std::optional<std::string> nearest_name(std::string_view given,
                                        const std::vector<std::string_view>& known) {
    // An edit for each five letters, one at least and two at most: two edits in a short
    // name could make it almost anything ("bind-jump" is not "bind-up").
    const std::size_t allowed = std::clamp<std::size_t>(given.size() / 5, 1, 2);
    std::optional<std::string> best;
    std::size_t best_edits = allowed + 1;
    for (const std::string_view name : known) {
        const std::size_t edits = edits_between(given, name);
        if (edits < best_edits && edits > 0) {
            best_edits = edits;
            best = std::string(name);
        }
    }
    return best;
}

}  // namespace zemvo
