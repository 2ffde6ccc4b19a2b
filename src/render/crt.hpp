// SPDX-License-Identifier: GPL-2.0-or-later
// The look of a cathode-ray tube, drawn by the processor: the phosphor's soft glow around
// what is lit, worked out on the page's own pixels, and the dark gaps between the beam's
// lines, worked out on the enlarged picture, where a page line is several screen lines
// tall. Both cost a few operations a pixel, so that a window drawn without a graphics card
// can afford them at every frame.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "render/page_image.hpp"

namespace zemvo {

// The glow: each pixel plus a part of the light of the pixels around it (two across, one
// down), as a tube's phosphor spreads its beam.
class CrtGlow {
public:
    // Writes lines first_line to end_line - 1 of `out` (the page's size; another size is
    // made the page's and drawn whole) as `page` with its glow. A line's glow reads the
    // lines beside it: a change of a page line changes the glow of its neighbours too.
    void apply(const Image& page, Image& out, int first_line, int end_line);

private:
    std::vector<std::uint16_t> across_;  // each line's sums across, 3 colours a pixel
};

// The page lines that a change of page lines first to end - 1 changes the glow of.
inline constexpr int glow_reach_lines = 1;

// How bright each line of a picture picture_height lines tall is for the beam, of 256, when
// it shows page_height page lines: full along the beam, darker in the gap before the next
// page line. The gaps fade away in a picture with less than two of its lines to a page
// line, where they could only shimmer.
std::vector<std::uint16_t> scanline_gains(int page_height, int picture_height);

// Darkens lines first_line to end_line - 1 of 32-bit pixels (`pitch` bytes a line, `width`
// pixels each, whatever the order of their colours) by their gains, keeping `alpha_mask`.
void apply_scanlines(std::uint8_t* pixels, int pitch, int width,
                     std::span<const std::uint16_t> gains, std::uint32_t alpha_mask, int first_line,
                     int end_line);

// A still picture of the tube (for --screenshot): the page with its glow, each page pixel
// 3 x 3 pixels, with the scanlines. Shown with pixels 5 wide to 3 high, as the page itself,
// it is the 4:3 screen.
Image crt_picture(const Image& page);

}  // namespace zemvo
