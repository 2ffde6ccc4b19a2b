// SPDX-License-Identifier: GPL-2.0-or-later
// zemvo --headless --screenshot FILE.png: the page at the stop as a picture, drawn with the
// window's renderer, font and palette, so that documentation pictures and tests show the real
// look.
#pragma once

#include <optional>
#include <string>

#include "render/look.hpp"

namespace zemvo {

class Machine;

// What stands in the way of writing a picture to `path` (its folder missing or not writable,
// the path a folder itself), told before the run so that a long run is not wasted on it;
// nothing when the way is clear.
std::optional<std::string> screenshot_place_problem(const std::string& path);

// Writes the machine's page as the window would show it with the built-in font: blinking
// characters in their shown half, the cursor drawn when it is visible. The file says how wide
// a pixel is for the 4:3 screen, as the window's F12 pictures do. `look` gives the palette
// and what blinking does; with its CRT look the picture is the tube's, 3 pixels to a page
// pixel each way, with its scanlines and glow. Throws std::runtime_error naming the file and
// what failed.
void write_screenshot(const Machine& machine, const std::string& path,
                      const LookSettings& look = {});

}  // namespace zemvo
