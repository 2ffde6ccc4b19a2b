// SPDX-License-Identifier: GPL-2.0-or-later
// The window's size as the player last left it, kept between games in a small state file
// ($XDG_STATE_HOME/zemvo/window-size, else ~/.local/state/zemvo/window-size): state the
// program keeps for the player, not a setting, so not in the config file.
#pragma once

#include <optional>
#include <string>

#include "render/picture.hpp"

namespace zemvo {

// The state file's place; empty when there is no absolute $XDG_STATE_HOME and no $HOME.
std::string window_size_path();

// The size the file holds ("WIDTH HEIGHT"), or nothing when it is missing or not one.
std::optional<WindowSize> read_window_size(const std::string& path);

// Writes the size, its folder made when needed, through a file beside it renamed over it so
// that a crash never leaves half a line. A failure is silent: the next window opens at its
// first size, as if the player had never resized it.
void write_window_size(const std::string& path, WindowSize size);

}  // namespace zemvo
