// SPDX-License-Identifier: GPL-2.0-or-later
#include "render/look.hpp"

#include <algorithm>
#include <cmath>

namespace zemvo {

namespace {

// Chosen so that the game's pieces -- the block (1), the mould and the frame (2), the sun
// and the shot (3), the spark (4), the player (6), the heart (12), the smiley (13), the club
// (15) -- and the black field stay at least 20 apart in CIEDE2000 from each other under
// simulated protanopia, deuteranopia and tritanopia, each still near its PC colour's hue.
// The colours no piece has keep their PC roles (greys, the bright twins).
constexpr Palette colour_blind{{
    {0x00, 0x00, 0x00},
    {0x00, 0x18, 0x8F},
    {0x5A, 0xFF, 0x87},
    {0x7C, 0xA3, 0x9E},
    {0x53, 0x2A, 0x00},
    {0xA0, 0x30, 0x7F},
    {0xAF, 0x89, 0x13},
    {0xBB, 0xBB, 0xBB},
    {0x55, 0x55, 0x55},
    {0x5A, 0x8C, 0xFF},
    {0xB0, 0xFF, 0xC8},
    {0xB0, 0xE8, 0xE8},
    {0xB9, 0x2F, 0x5B},
    {0x89, 0x69, 0xC4},
    {0xF0, 0xE4, 0x42},
    {0xFF, 0xFF, 0xFF},
}};

// Every colour at full strength on black (a contrast ratio of 4.5 at least), the dark ones as
// bright as their twins allow while still told apart from them, the greys white and light
// grey; each still nearest its own kind among a terminal's sixteen.
constexpr Palette high_contrast{{
    {0x00, 0x00, 0x00},
    {0x3C, 0x6C, 0xFF},
    {0x00, 0xFF, 0x00},
    {0x00, 0xFF, 0xFF},
    {0xFF, 0x30, 0x30},
    {0xFF, 0x40, 0xFF},
    {0xFF, 0xA0, 0x00},
    {0xE0, 0xE0, 0xE0},
    {0xA0, 0xA0, 0xA0},
    {0x70, 0x90, 0xFF},
    {0x70, 0xFF, 0x70},
    {0xA0, 0xFF, 0xFF},
    {0xFF, 0x90, 0x90},
    {0xFF, 0xA0, 0xFF},
    {0xFF, 0xFF, 0x00},
    {0xFF, 0xFF, 0xFF},
}};

// A monochrome monitor shows each colour as a brightness of its phosphor: the PC colour's
// luma, lifted (and its darks spread apart) so that the darkest colour but black still
// glows clearly.
Palette phosphor(Rgb full) {
    Palette palette{};
    for (std::size_t i = 0; i < palette.size(); ++i) {
        const Rgb pc = text_palette[i];
        const double luma = (0.299 * pc.red + 0.587 * pc.green + 0.114 * pc.blue) / 255.0;
        const double level = i == 0 ? 0.0 : 0.3 + 0.7 * std::pow(luma, 0.6);
        auto part = [level](std::uint8_t value) {
            return static_cast<std::uint8_t>(std::clamp(value * level + 0.5, 0.0, 255.0));
        };
        palette[i] = Rgb{part(full.red), part(full.green), part(full.blue)};
    }
    return palette;
}

}  // namespace

std::string_view palette_name(PaletteChoice choice) {
    switch (choice) {
    case PaletteChoice::pc:
        return "pc";
    case PaletteChoice::colour_blind:
        return "colour-blind";
    case PaletteChoice::high_contrast:
        return "high-contrast";
    case PaletteChoice::green:
        return "green";
    case PaletteChoice::amber:
        return "amber";
    }
    return "pc";
}

std::optional<PaletteChoice> palette_named(std::string_view name) {
    for (const PaletteChoice choice : all_palettes) {
        if (palette_name(choice) == name) {
            return choice;
        }
    }
    return std::nullopt;
}

const Palette& palette_colours(PaletteChoice choice) {
    // The P1 phosphor's green and the P3 phosphor's amber.
    static const Palette green = phosphor(Rgb{0x33, 0xFF, 0x4C});
    static const Palette amber = phosphor(Rgb{0xFF, 0xB0, 0x00});
    switch (choice) {
    case PaletteChoice::pc:
        break;
    case PaletteChoice::colour_blind:
        return colour_blind;
    case PaletteChoice::high_contrast:
        return high_contrast;
    case PaletteChoice::green:
        return green;
    case PaletteChoice::amber:
        return amber;
    }
    return text_palette;
}

const CalmPage::PageBytes& CalmPage::update(std::span<const std::uint8_t, page_bytes> page,
                                            bool blink_shown, BlinkChoice blink, double now_ms) {
    for (std::size_t cell = 0; cell < cells; ++cell) {
        const std::uint8_t character = page[cell * 2];
        std::uint8_t attribute = page[cell * 2 + 1];
        if (blink == BlinkChoice::blink && blinks(attribute)) {
            attribute &= 0x7FU;
            if (!blink_shown) {
                // The character in its background's colour: what the VGA shows of it.
                attribute = static_cast<std::uint8_t>((attribute & 0x70U) | (attribute >> 4));
            }
        }
        std::uint8_t& shown_character = shown_[cell * 2];
        std::uint8_t& shown_attribute = shown_[cell * 2 + 1];
        if (!started_ || character != shown_character) {
            shown_character = character;
            shown_attribute = attribute;
            changed_ms_[cell] = now_ms;
            held_[cell] = false;
            continue;
        }
        if (attribute == shown_attribute) {
            held_[cell] = false;  // a change held back and undone before its time
            continue;
        }
        if (now_ms - changed_ms_[cell] >= calm_interval_ms) {
            shown_attribute = attribute;
            changed_ms_[cell] = now_ms;
            held_[cell] = false;
        } else {
            held_[cell] = true;
        }
    }
    started_ = true;
    return shown_;
}

}  // namespace zemvo
