// SPDX-License-Identifier: GPL-2.0-or-later
// What the page is told besides the picture, as JSON: the live status it shows beside the
// canvas and announces, and the player's progress.
#pragma once

#include <cstdint>
#include <string>

#include "frontends/shared/live_status.hpp"

namespace zemvo {

// {"paused":..., "auto_fire":..., "muted":..., "saves_off":..., "prompt":"title", "row":...,
// "column":..., "length":..., "words":"...", "hint":"..."}. The words and the hint come from
// the same functions as the window's title bar, so the page says what the window says.
std::string status_json(const LiveStatus& status);

// {"score":..., "lives":..., "player":...} of the player whose turn it is.
std::string progress_json(std::uint16_t score, int lives, int player);

}  // namespace zemvo
