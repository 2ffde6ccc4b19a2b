// SPDX-License-Identifier: GPL-2.0-or-later
#include "capture/screenshot.hpp"

#include <unistd.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <stdexcept>

#include "machine/pc/machine.hpp"
#include "screen/playfield.hpp"

// A build without libpng (the browser's) has the option but no pictures.
#if ZEMVO_SCREENSHOTS
#include "capture/png_writer.hpp"
#include "render/crt.hpp"
#include "render/font.hpp"
#include "render/page_image.hpp"
#endif

namespace zemvo {

// Checks where a picture is to go, and draws a machine's page into a PNG there.
// screenshot_place_problem returns the first obstacle it meets as text, while write_screenshot
// reports failure by throwing. Drawing goes from the page's bytes and look to an Image, through
// the CRT step if chosen, and on to write_png. Without ZEMVO_SCREENSHOTS both functions remain but
// only refuse.
std::optional<std::string> screenshot_place_problem(const std::string& path) {
#if !ZEMVO_SCREENSHOTS
    (void)path;
    return "pictures are not part of this build";
#else
    namespace fs = std::filesystem;
    std::error_code error;
    // An empty path has to be caught first: its parent is empty too, and would pass below as the
    // current folder.
    if (path.empty()) {
        return "needs a file name";
    }
    if (fs::is_directory(path, error)) {
        return "\"" + path + "\" is a folder";
    }
    fs::path folder = fs::path(path).parent_path();
    // A bare name such as "a.png" has no parent part and goes in the current folder.
    if (folder.empty()) {
        folder = ".";
    }
    if (!fs::is_directory(folder, error)) {
        return "no folder \"" + folder.string() + "\" to put \"" + path + "\" in";
    }
    // The picture is written beside its place and renamed into it.
    if (access(folder.c_str(), W_OK | X_OK) != 0) {
        return "cannot write in the folder \"" + folder.string() + "\"";
    }
    return std::nullopt;
#endif
}

void write_screenshot(const Machine& machine, const std::string& path,
                      const LookSettings& settings) {
#if !ZEMVO_SCREENSHOTS
    (void)machine;
    (void)settings;
    throw std::runtime_error("\"" + path + "\": pictures are not part of this build");
#else
    const std::array<std::uint8_t, page_bytes>& bytes = machine.video().bytes();
    PageLook look = page_look(machine);
    look.palette = &palette_colours(settings.palette);
    // Only the `bright` choice sets this; any other blink setting leaves it off.
    look.bright_background = settings.blink == BlinkChoice::bright;
    Image image;
    render_page(bytes, builtin_font(), look, image);
    const PixelAspect aspect = four_by_three_pixel(image);
    if (settings.crt) {
        image = crt_picture(image);  // 3 x 3 pixels a page pixel: the same aspect
    }
    write_png(path, image, aspect.width, aspect.height);
#endif
}

}  // namespace zemvo
