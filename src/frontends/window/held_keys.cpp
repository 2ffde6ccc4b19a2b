// SPDX-License-Identifier: GPL-2.0-or-later
#include "frontends/window/held_keys.hpp"

#include <algorithm>

namespace zemvo {

void HeldKeys::press(std::uint64_t source, std::uint8_t make, wall_clock::time_point now,
                     std::vector<std::uint8_t>& out) {
    if (make == 0 || make >= 128 || sources_.contains(source)) {
        return;
    }
    sources_.emplace(source, make);
    if (holders_[make]++ == 0) {
        typematic_.press(make, now, out);
    }
}

void HeldKeys::release(std::uint64_t source, std::vector<std::uint8_t>& out) {
    const auto found = sources_.find(source);
    if (found == sources_.end()) {
        return;
    }
    const std::uint8_t make = found->second;
    sources_.erase(found);
    if (--holders_[make] == 0) {
        typematic_.release(make, out);
    }
}

void HeldKeys::release_if(const std::function<bool(std::uint64_t)>& which,
                          std::vector<std::uint8_t>& out) {
    std::vector<std::uint64_t> leaving;
    for (const auto& [source, make] : sources_) {
        if (which(source)) {
            leaving.push_back(source);
        }
    }
    std::sort(leaving.begin(), leaving.end());  // the same order every time
    for (const std::uint64_t source : leaving) {
        release(source, out);
    }
}

void HeldKeys::release_all(std::vector<std::uint8_t>& out) {
    sources_.clear();
    holders_.fill(0);
    typematic_.release_all(out);
}

}  // namespace zemvo
