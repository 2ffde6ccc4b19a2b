// SPDX-License-Identifier: GPL-2.0-or-later
#include "frontends/window/status_strip.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

namespace zemvo {

namespace {

constexpr Rgb strip_background{0x10, 0x10, 0x10};
constexpr Rgb strip_text{0xAA, 0xAA, 0xAA};
// The track is drawn over the full width first, and the filled part then covers its left end.
constexpr Rgb track_colour{0x38, 0x38, 0x38};
constexpr Rgb filled_colour{0x55, 0xFF, 0xFF};

// Pixels lie row after row, four bytes each in the order red, green, blue, alpha: in an image 10
// wide, (2, 1) starts at byte (10 + 2) * 4 = 48. Nothing is checked here; fill() keeps the
// coordinates inside the image.
void put(Image& image, int x, int y, Rgb colour) {
    const std::size_t at = (static_cast<std::size_t>(y) * image.width + x) * 4;
    image.rgba[at] = colour.red;
    image.rgba[at + 1] = colour.green;
    image.rgba[at + 2] = colour.blue;
    image.rgba[at + 3] = 0xFF;
}

// The right and bottom edges are left out, so neighbouring rectangles do not overlap. Parts
// outside the image are clipped, and an empty rectangle draws nothing.
void fill(Image& image, int x0, int y0, int x1, int y1, Rgb colour) {
    for (int y = std::max(y0, 0); y < std::min(y1, image.height); ++y) {
        for (int x = std::max(x0, 0); x < std::min(x1, image.width); ++x) {
            put(image, x, y, colour);
        }
    }
}

// The strip's parts, in pixels of a strip `height` high: a margin, the timeline's bar, the
// text lines.
struct StripLayout {
    int scale = 1;
    int margin = 2;
    int bar = 0;
};

// Finds the scale again from a height that strip_height() made, so the two must keep the same
// formula. For a 16-pixel font, two lines and scale 2, the height is (32 + 10) * 2 = 84, and 84 /
// 42 gives 2. The 10 covers the 8 units above the text (two margins and the bar) and 2 below it. A
// strip cut shorter than that still gets scale 1.
StripLayout layout(int font_height, int height, int lines) {
    StripLayout parts;
    parts.scale = std::max(1, height / (font_height * std::max(lines, 1) + 10));
    parts.margin = 2 * parts.scale;
    parts.bar = 4 * parts.scale;
    return parts;
}

// The glyph scale of a strip in a window `window_height` pixels high.
int glyph_scale(int window_height) { return std::max(1, window_height / 700); }

// How many glyphs a line of the strip holds in `width` pixels, between its margins.
std::size_t line_glyphs(int width, int glyph_width, int scale) {
    // The text starts 4 * scale in from the left, and as much is kept free on the right: 800
    // pixels with 8-pixel glyphs at scale 1 hold 792 / 8 = 99. At least one glyph is promised even
    // in a tiny window, since strip_lines() would never get on with none.
    return static_cast<std::size_t>(std::max(1, (width - 8 * scale) / (glyph_width * scale)));
}

}  // namespace

// Turns the font's table round, from each glyph's UTF-8 text to its code, and looks up one
// character at a time. The map is built anew on each call.
std::vector<std::uint8_t> cp437_bytes(const std::string& utf8) {
    std::map<std::string, std::uint8_t> codes;
    for (int code = 1; code < 255; ++code) {
        // emplace keeps the first entry, so of two codes with the same text the lower one wins.
        codes.emplace(std::string(cp437_text(static_cast<std::uint8_t>(code))),
                      static_cast<std::uint8_t>(code));
    }
    codes["\u2014"] = '-';  // a dash, which the code page lacks
    codes["\u00d7"] = 'x';
    std::vector<std::uint8_t> bytes;
    for (std::size_t at = 0; at < utf8.size();) {
        const auto lead = static_cast<unsigned char>(utf8[at]);
        // The first byte tells how many bytes the character has: below 80h one, below E0h two,
        // below F0h three, else four.
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        // substr stops at the end of the text, so a character cut short there is looked up as it
        // is and becomes a single '?'.
        const auto found = codes.find(utf8.substr(at, length));
        // ASCII goes through unchanged whatever the map holds.
        bytes.push_back(lead < 0x80 ? lead : found != codes.end() ? found->second : '?');
        at += length;
    }
    return bytes;
}

StripContent strip_content(const LiveStatus* status, const ReplayView* replay) {
    StripContent content;
    std::string words;
    // The separator goes only between parts that have words, so an empty part leaves no stray dot.
    // It is UTF-8 here and becomes one glyph in cp437_bytes() below.
    const auto add = [&words](const std::string& part) {
        if (!part.empty()) {
            words += (words.empty() ? "" : " \u00b7 ") + part;
        }
    };
    // A replay view that is given but not replaying counts as play: no timeline, and the hints may
    // show.
    const bool replaying = replay != nullptr && replay->replaying;
    if (replaying) {
        add(timeline_words(*replay));
        content.timeline = timeline_fraction(*replay);
    }
    if (status != nullptr) {
        // Muted alone is told too: a muted fullscreen game has no title bar to say it. In a
        // replay, keys are its controls, and the prompts' hints do not apply.
        add(status_words(*status));
        const bool hinted = status->prompt == LiveStatus::Prompt::title ||
                            status->prompt == LiveStatus::Prompt::name;
        if (hinted && !replaying) {
            // At the title as at the name entry, the one key a player tries first, Enter,
            // does nothing: the strip says so.
            add(prompt_hint(status->prompt));
        }
    }
    content.text = cp437_bytes(words);
    return content;
}

// `glyphs` must be at least 1, or the loop would stand still. With 4 glyphs, "ab cd ef" breaks
// into "ab", "cd" and "ef". Empty text gives no lines at all.
std::vector<std::vector<std::uint8_t>> strip_lines(const std::vector<std::uint8_t>& text,
                                                   std::size_t glyphs) {
    std::vector<std::vector<std::uint8_t>> lines;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = std::min(text.size(), at + glyphs);
        if (end < text.size()) {
            // Back to the last space that fits, so that no word is cut; a word longer than
            // the line is cut where the line ends.
            std::size_t space = end;
            // The search starts at the first character that no longer fits: if that is a space,
            // the words before it fill the line exactly and stay whole.
            while (space > at && text[space] != ' ') {
                --space;
            }
            if (space > at) {
                end = space;
            }
        }
        lines.emplace_back(text.begin() + static_cast<std::ptrdiff_t>(at),
                           text.begin() + static_cast<std::ptrdiff_t>(end));
        at = end;
        // The spaces at a break belong to neither line, so the next one starts with a word.
        while (at < text.size() && text[at] == ' ') {
            ++at;
        }
    }
    return lines;
}

// A 16-pixel font with one line in a window 1400 high gives (16 + 10) * 2 = 52. A count of 0,
// which a timeline without words would have, is taken as one line.
int strip_height(int font_height, int window_height, int lines) {
    return (font_height * std::max(lines, 1) + 10) * glyph_scale(window_height);
}

int strip_line_count(const StripContent& content, const Font& font, int window_width,
                     int window_height) {
    const int scale = glyph_scale(window_height);
    return static_cast<int>(
        strip_lines(content.text, line_glyphs(window_width, font.width(), scale)).size());
}

// Gets only the finished height, so it works out the scale and the line count again before
// drawing: background, bar, then text.
void render_strip(const StripContent& content, const Font& font, int width, int height,
                  Image& image) {
    image.width = std::max(width, 1);
    image.height = std::max(height, 1);
    image.rgba.assign(static_cast<std::size_t>(image.width) * image.height * 4, 0);
    fill(image, 0, 0, image.width, image.height, strip_background);
    // The strip was made this high for some count of lines at some glyph scale: the first
    // count whose scale breaks the words into that many lines.
    std::vector<std::vector<std::uint8_t>> lines;
    StripLayout parts;
    // A higher count can mean a smaller scale and so more glyphs to a line. At height 52 with a
    // 16-pixel font, one line means scale 2; if the words need more, two lines mean 52 / 42, scale
    // 1. If even eight do not suffice, the last attempt stands and the drawing below stops at the
    // edge.
    for (int count = 1; count <= 8; ++count) {
        parts = layout(font.height(), height, count);
        lines = strip_lines(content.text, line_glyphs(width, font.width(), parts.scale));
        if (static_cast<int>(lines.size()) <= count) {
            break;
        }
    }
    if (content.timeline) {
        // A fraction of 0.25 in a strip 800 wide fills 200 pixels; fill() clips what would go past
        // the edge.
        const auto filled = static_cast<int>(std::lround(*content.timeline * image.width));
        fill(image, 0, parts.margin, image.width, parts.margin + parts.bar, track_colour);
        fill(image, 0, parts.margin, filled, parts.margin + parts.bar, filled_colour);
    }
    const int glyph_width = font.width() * parts.scale;
    const int line_height = font.height() * parts.scale;
    // The bar's room is kept even without a timeline, so the text starts at the same height in
    // play as in a replay.
    int top = parts.margin * 2 + parts.bar;
    for (const auto& line : lines) {
        // Only whole lines are drawn. height() may have cut the strip to a quarter of the output,
        // and then the last lines are left out.
        if (top + line_height > image.height) {
            break;
        }
        int x = parts.margin * 2;
        for (const std::uint8_t code : line) {
            if (x + glyph_width > image.width) {
                break;
            }
            for (int gy = 0; gy < font.height(); ++gy) {
                for (int gx = 0; gx < font.width(); ++gx) {
                    if (font.pixel(code, gx, gy)) {
                        // Each set pixel of the font becomes a square of scale x scale pixels.
                        fill(image, x + gx * parts.scale, top + gy * parts.scale,
                             x + (gx + 1) * parts.scale, top + (gy + 1) * parts.scale, strip_text);
                    }
                }
            }
            x += glyph_width;
        }
        top += line_height;
    }
}

// Builds the content afresh and compares it with what is kept, so the caller can draw again only
// when something changed. The other methods read content_ alone, so this must run before they can
// show anything new.
bool StatusStrip::update(const LiveStatus* status, const ReplayControls* controls) {
    StripContent now = strip_content(status, controls != nullptr ? &controls->view() : nullptr);
    if (now == content_) {
        return false;
    }
    content_ = std::move(now);
    return true;
}

int StatusStrip::height(int output_width, int output_height, const Font& font) const {
    if (!shown()) {
        return 0;
    }
    const int lines = strip_line_count(content_, font, output_width, output_height);
    // Never more than a quarter of the output: at 100 pixels high, one line of a 16-pixel font
    // would take 26 and gets 25.
    return std::min(strip_height(font.height(), output_height, lines), output_height / 4);
}

void StatusStrip::draw_by_card(SDL_Renderer* renderer, int output_width, int output_height,
                               const Font& font) {
    const int strip = height(output_width, output_height, font);
    if (strip == 0) {
        return;
    }
    render_strip(content_, font, output_width, strip, image_);
    // A texture's size is fixed when it is made, so a strip of another size needs a new one;
    // otherwise the old one is filled again.
    if (texture_ != nullptr &&
        (texture_width_ != image_.width || texture_height_ != image_.height)) {
        SDL_DestroyTexture(texture_);
        texture_ = nullptr;
    }
    if (texture_ == nullptr) {
        texture_ = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_STREAMING,
                                     image_.width, image_.height);
        texture_width_ = image_.width;
        texture_height_ = image_.height;
    }
    // Without a texture this frame goes without the strip, and the next call tries again.
    if (texture_ == nullptr) {
        return;
    }
    SDL_UpdateTexture(texture_, nullptr, image_.rgba.data(), image_.width * 4);
    const SDL_Rect place{0, output_height - strip, output_width, strip};
    SDL_RenderCopy(renderer, texture_, nullptr, &place);
}

std::optional<SDL_Rect> StatusStrip::draw_on_surface(SDL_Surface* surface, const Font& font) {
    const int strip = height(surface->w, surface->h, font);
    if (strip == 0) {
        return std::nullopt;
    }
    render_strip(content_, font, surface->w, strip, image_);
    // The surface borrows image_'s pixels without copying them, so image_ must not change until
    // the blit is done. Freeing the surface leaves the pixels to image_.
    SDL_Surface* source =
        SDL_CreateRGBSurfaceWithFormatFrom(image_.rgba.data(), image_.width, image_.height, 32,
                                           image_.width * 4, SDL_PIXELFORMAT_RGBA32);
    if (source == nullptr) {
        return std::nullopt;
    }
    SDL_Rect place{0, surface->h - strip, surface->w, strip};
    SDL_BlitSurface(source, nullptr, surface, &place);
    SDL_FreeSurface(source);
    // A new rectangle, because the blit writes the clipped area back into `place`.
    return SDL_Rect{0, surface->h - strip, surface->w, strip};
}

// The whole strip takes the click, not the bar alone, so a thin bar is easy to hit. The place goes
// by x over the full width, as the bar is drawn: 200 of 800 gives 0.25, and a point beyond either
// side counts as that end.
std::optional<double> StatusStrip::timeline_at(int x, int y, int window_width, int window_height,
                                               const Font& font) const {
    const int strip = height(window_width, window_height, font);
    if (!content_.timeline || strip == 0 || y < window_height - strip || window_width <= 0) {
        return std::nullopt;
    }
    return std::clamp(static_cast<double>(x) / window_width, 0.0, 1.0);
}

// A texture belongs to the renderer that made it, so it is let go before that renderer is;
// draw_by_card() makes another when it next draws. With no texture this does nothing.
void StatusStrip::reset_texture() {
    if (texture_ != nullptr) {
        SDL_DestroyTexture(texture_);
        texture_ = nullptr;
    }
}

}  // namespace zemvo
