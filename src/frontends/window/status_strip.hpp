// SPDX-License-Identifier: GPL-2.0-or-later
// The strip along the window's bottom border: what the 40 x 25 page does not show. During a
// replay it is the timeline (a bar of the recording with the game's place on it, the clock
// and the score, the speed); in play it tells the pause, auto-fire and that scores will not
// be saved, and at the name prompt the keys it takes. It is drawn with the page's own font
// outside the picture, never into the page. While there is nothing to tell, there is no
// strip and the picture has the whole window.
#pragma once

#include <SDL.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "frontends/shared/live_status.hpp"
#include "render/font.hpp"
#include "render/page_image.hpp"
#include "replay/replay_controls.hpp"

namespace zemvo {

// What the strip shows: its words (code page 437 bytes) and, in a replay, the timeline's
// filled fraction.
struct StripContent {
    std::vector<std::uint8_t> text;
    std::optional<double> timeline;
    bool operator==(const StripContent&) const = default;
};

// The words of the strip for this status and replay; empty text and no timeline: no strip.
// The pause, auto-fire, muted, saves off, and the title's and the name prompt's hints bring
// the strip up.
StripContent strip_content(const LiveStatus* status, const ReplayView* replay);

// The text in lines of at most `glyphs` glyphs each, broken at spaces where it can be.
std::vector<std::vector<std::uint8_t>> strip_lines(const std::vector<std::uint8_t>& text,
                                                   std::size_t glyphs);

// UTF-8 text in the font's code page 437 glyphs ('?' for what it has none of).
std::vector<std::uint8_t> cp437_bytes(const std::string& utf8);

// The strip's height for a window `window_height` pixels high, its glyphs at a whole factor,
// with `lines` lines of text: as many as its words need to fit the window's width.
int strip_height(int font_height, int window_height, int lines = 1);
int strip_line_count(const StripContent& content, const Font& font, int window_width,
                     int window_height);

// Draws the strip, `width` x `height` pixels, into `image`.
void render_strip(const StripContent& content, const Font& font, int width, int height,
                  Image& image);

class StatusStrip {
public:
    // Takes what the strip shows now; true when it changed.
    bool update(const LiveStatus* status, const ReplayControls* controls);
    bool shown() const { return !content_.text.empty() || content_.timeline.has_value(); }
    // Its height in an output of this size (its words fit the width, on more lines where
    // one is too short); 0 when not shown.
    int height(int output_width, int output_height, const Font& font) const;
    // Draws it along the bottom of the renderer's output.
    void draw_by_card(SDL_Renderer* renderer, int output_width, int output_height,
                      const Font& font);
    // Draws it along the bottom of the surface; the rectangle it drew.
    std::optional<SDL_Rect> draw_on_surface(SDL_Surface* surface, const Font& font);
    // Where a click at window point (x, y) falls on the timeline, 0 to 1; nothing when it
    // is not on the strip or there is no timeline.
    std::optional<double> timeline_at(int x, int y, int window_width, int window_height,
                                      const Font& font) const;
    void reset_texture();

private:
    StripContent content_;
    Image image_;
    SDL_Texture* texture_ = nullptr;
    int texture_width_ = 0;
    int texture_height_ = 0;
};

}  // namespace zemvo
