// SPDX-License-Identifier: GPL-2.0-or-later
// How the page looks beside the PC's own colours: other palettes, blinking shown as bright
// background (the VGA's intensity mode), and calm flashing, which holds back a cell's colour
// changes while its character stays. None of it touches the page in the machine: each front
// end applies it to what it shows.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "render/page_image.hpp"
#include "screen/playfield.hpp"

namespace zemvo {

using Palette = std::array<Rgb, 16>;

enum class PaletteChoice { pc, colour_blind, high_contrast, green, amber };
inline constexpr std::array<PaletteChoice, 5> all_palettes{
    PaletteChoice::pc, PaletteChoice::colour_blind, PaletteChoice::high_contrast,
    PaletteChoice::green, PaletteChoice::amber};

// The name on the command line ("pc", "colour-blind", "high-contrast", "green", "amber").
std::string_view palette_name(PaletteChoice choice);
std::optional<PaletteChoice> palette_named(std::string_view name);

// The 16 colours the attribute's numbers stand for.
const Palette& palette_colours(PaletteChoice choice);

// What the attribute's bit 7 does: blinks the character (the BIOS's default), or brightens
// the background, as the VGA does with blinking switched off.
enum class BlinkChoice { blink, bright };

// A look's settings, as a front end's setup carries them.
struct LookSettings {
    PaletteChoice palette = PaletteChoice::pc;
    BlinkChoice blink = BlinkChoice::blink;
    bool calm_flashing = false;
    bool crt = false;  // scanlines and glow (the window and the browser)
};

// Under calm flashing a cell whose character stays the same changes colour at most once in
// this long, so at most three times in any second.
inline constexpr double calm_interval_ms = 350;
// Blinking characters then turn at half the VGA's pace (each half 458 ms), and the cursor
// stays steady.
inline constexpr double calm_blink_half_period_ms = 2.0 * blink_half_period_ms;

// The page as it is to be shown under calm flashing. Blinking is resolved into the cells
// (a hidden blinking character becomes its background colour, bit 7 cleared) unless it
// means bright background; then a change of colour in a cell whose character is the same as
// shown is held back until calm_interval_ms have passed since the cell last changed colour.
// A cell whose character changes shows at once, colour and all: moving pieces are never
// late.
class CalmPage {
public:
    using PageBytes = std::array<std::uint8_t, page_bytes>;

    // The page to draw at `now_ms` (a clock of the front end's own, never going back), with
    // blinking characters in the phase `blink_shown`.
    const PageBytes& update(std::span<const std::uint8_t, page_bytes> page, bool blink_shown,
                            BlinkChoice blink, double now_ms);
    const PageBytes& shown() const { return shown_; }

private:
    PageBytes shown_{};
    static constexpr std::size_t cells = page_bytes / 2;
    std::array<double, cells> changed_ms_{};
    std::array<bool, cells> held_{};
    bool started_ = false;
};

// The attribute as drawn when blinking means bright background: bit 7 the background's
// intensity. (Its foreground and background colour numbers, 0 to 15.)
struct CellColours {
    std::uint8_t foreground = 0;
    std::uint8_t background = 0;
};
inline constexpr CellColours cell_colours(std::uint8_t attribute, BlinkChoice blink) {
    return {foreground_of(attribute),
            static_cast<std::uint8_t>(blink == BlinkChoice::bright ? (attribute >> 4) & 0x0FU
                                                                   : background_of(attribute))};
}

}  // namespace zemvo
