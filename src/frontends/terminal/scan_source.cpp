// SPDX-License-Identifier: GPL-2.0-or-later
#include "frontends/terminal/scan_source.hpp"

#include <algorithm>

#include "machine/pc/scan_codes.hpp"

namespace zemvo::terminal {

namespace {

std::uint8_t break_of(std::size_t make) {
    return static_cast<std::uint8_t>(make | scan::break_bit);
}

}  // namespace

// Long means at least three quarters of the longest wait remembered: with a longest of 1000 units,
// 750 counts and 749 does not. Before any wait is measured all three values are zero, which also
// counts as long.
bool ScanSource::current_wait_is_long() const {
    // Near the longest recent wait: a tick delay is long, a beep beside it short (until the
    // game is so fast that its ticks wait hardly longer than a beep).
    return 4 * current_wait_units_ >= 3 * std::max(longest_now_units_, longest_before_units_);
}

void ScanSource::advance_to(std::uint64_t clock, wall_clock::time_point now,
                            std::vector<std::uint8_t>& out) {
    if (clock_ && clock <= *clock_) {
        return;  // the same wait
    }
    // The first call has no earlier clock to subtract, so its wait counts as zero units.
    current_wait_units_ = clock_ ? clock - *clock_ : 0;
    clock_ = clock;
    if (now - stretch_start_ >= wait_memory) {
        // After two whole stretches without a rollover, the old maximum is too stale to stand for
        // the previous stretch and is dropped.
        longest_before_units_ = now - stretch_start_ >= 2 * wait_memory ? 0 : longest_now_units_;
        longest_now_units_ = 0;
        stretch_start_ = now;
    }
    // Must come before the test below, so that a wait longer than those remembered is measured
    // against itself and counts as long.
    longest_now_units_ = std::max(longest_now_units_, current_wait_units_);
    if (!current_wait_is_long()) {
        return;
    }
    for (std::size_t make = 1; make < tapped_.size(); ++make) {
        Tapped& key = tapped_[make];
        // The countdown sits last in the condition, so only held lone taps use up a long wait;
        // auto-repeating keys are left to poll().
        if (key.held && !key.repeating && --key.long_waits_left <= 0) {
            key.held = false;
            out.push_back(break_of(make));
        }
    }
}

void ScanSource::key(std::uint8_t make, KeyAction action, wall_clock::time_point now,
                     std::vector<std::uint8_t>& out) {
    // Keeps the index inside tapped_ and the break bit free for break_of().
    if (make == 0 || make >= 128) {
        return;
    }
    Tapped& tapped = tapped_[make];
    switch (action) {
    case KeyAction::press:
    case KeyAction::repeat:
        // A repeat while the key is not held means its press went astray: it goes down now.
        typematic_.press(make, now, out);
        return;
    case KeyAction::release:
        typematic_.release(make, out);
        if (tapped.held) {
            tapped.held = false;
            out.push_back(break_of(make));
        }
        return;
    case KeyAction::tap:
        break;
    }
    if (typematic_.held(make)) {
        return;  // held by a press that will be released: a stray tap adds nothing
    }
    const bool repeat = tapped.seen && now - tapped.last <= repeat_window;
    // Needs the old `repeating` and `last`, so it runs before they are overwritten. Taps at 0,
    // 500, 533 and 566 ms first give an interval at 566: 33 ms.
    if (repeat && tapped.repeating) {
        tapped.interval = now - tapped.last;
    } else if (!repeat) {
        tapped.interval.reset();
    }
    tapped.repeating = repeat;
    tapped.seen = true;
    tapped.last = now;
    tapped.long_waits_left = current_wait_is_long() ? 1 : 2;
    tapped.held = true;
    out.push_back(make);
}

// An interval of 33 ms gives a gap of 66 ms; 15 ms is raised to 40, and 110 ms is cut to 150.
ScanSource::wall_clock::time_point ScanSource::repeat_break_due(const Tapped& key) const {
    wall_clock::duration gap = repeat_gap_first;
    if (key.interval) {
        gap = std::clamp<wall_clock::duration>(2 * *key.interval, repeat_gap_min, repeat_gap_max);
    }
    return key.last + gap;
}

void ScanSource::poll(wall_clock::time_point now, std::vector<std::uint8_t>& out) {
    typematic_.poll(now, out);
    for (std::size_t make = 1; make < tapped_.size(); ++make) {
        Tapped& key = tapped_[make];
        // The same condition and due time as in next_due(), so a caller that sleeps until then
        // finds the break ready.
        if (key.held && key.repeating && now >= repeat_break_due(key)) {
            key.held = false;
            out.push_back(break_of(make));
        }
    }
}

void ScanSource::release_all(std::vector<std::uint8_t>& out) {
    typematic_.release_all(out);
    for (std::size_t make = 1; make < tapped_.size(); ++make) {
        if (tapped_[make].held) {
            tapped_[make].held = false;
            out.push_back(break_of(make));
        }
    }
}

std::optional<ScanSource::wall_clock::time_point> ScanSource::next_due() const {
    std::optional<wall_clock::time_point> due = typematic_.next_repeat();
    for (const Tapped& key : tapped_) {
        if (key.held && key.repeating) {
            const auto at = repeat_break_due(key);
            due = due ? std::min(*due, at) : at;
        }
    }
    return due;
}

bool ScanSource::held(std::uint8_t make) const {
    // The range test comes first because it guards the array access.
    return make < 128 && (typematic_.held(make) || tapped_[make].held);
}

}  // namespace zemvo::terminal
