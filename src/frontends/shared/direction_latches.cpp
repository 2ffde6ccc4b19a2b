// SPDX-License-Identifier: GPL-2.0-or-later
#include "frontends/shared/direction_latches.hpp"

#include <algorithm>

#include "machine/pc/scan_codes.hpp"

namespace zemvo {

namespace {

// The four directions, each beside its opposite.
constexpr std::array<std::uint8_t, 4> directions{scan::up, scan::down, scan::left, scan::right};

// The position returned here also indexes latched_, whose slots follow the order of the directions
// table; -1 marks a make code that is no direction, so callers test for it before indexing.
int index_of(std::uint8_t make) {
    const auto at = std::find(directions.begin(), directions.end(), make);
    return at == directions.end() ? -1 : static_cast<int>(at - directions.begin());
}

}  // namespace

bool DirectionLatches::is_direction(std::uint8_t make) { return index_of(make) >= 0; }

bool DirectionLatches::latched(std::uint8_t make) const {
    const int at = index_of(make);
    return at >= 0 && latched_[static_cast<std::size_t>(at)];
}

bool DirectionLatches::any() const {
    return std::any_of(latched_.begin(), latched_.end(), [](bool on) { return on; });
}

// Clears each set latch as it reports it, so a second call in a row returns an empty list.
std::vector<DirectionLatches::Change> DirectionLatches::release_all() {
    std::vector<Change> changes;
    for (std::size_t i = 0; i < directions.size(); ++i) {
        if (latched_[i]) {
            latched_[i] = false;
            changes.push_back({directions[i], false});
        }
    }
    return changes;
}

std::vector<DirectionLatches::Change> DirectionLatches::press(std::uint8_t make, bool together) {
    const int at = index_of(make);
    if (at < 0) {
        return {};
    }
    // Flipping the lowest bit swaps 0 with 1 and 2 with 3: left at 2 finds right at 3. Reordering
    // the directions table would break this.
    const int opposite = at ^ 1;  // up-down and left-right stand side by side
    const bool stops =
        latched_[static_cast<std::size_t>(at)] || latched_[static_cast<std::size_t>(opposite)];
    std::vector<Change> changes;
    // Releases enter the list before the new press. With up latched, right alone gives up
    // released, then right pressed; right with `together` gives only right pressed; down gives
    // only up released. Since a latched opposite stops everything, both ways of one axis are never
    // latched at once.
    if (stops || !together) {
        changes = release_all();
    }
    if (!stops) {
        latched_[static_cast<std::size_t>(at)] = true;
        changes.push_back({make, true});
    }
    return changes;
}

}  // namespace zemvo
