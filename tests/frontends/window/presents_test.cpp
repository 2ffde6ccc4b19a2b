// SPDX-License-Identifier: GPL-2.0-or-later
// The window presents a picture only when it would look different, and then draws and
// uploads only the cells that changed: on SDL's dummy video driver, drawing the window's
// own pixels and drawing through SDL's software renderer, on the real clock.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "frontends/window/window_front_end.hpp"
#include "machine/pc/machine.hpp"
#include "machine/stores/memory_store.hpp"
#include "screen/playfield.hpp"

namespace zemvo {
namespace {

class WindowPresents : public ::testing::TestWithParam<bool> {
protected:
    static constexpr std::uint64_t unit_ns = 1000;  // a wait of 1000 units is 1 ms

    void SetUp() override {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
        window_ = SDL_CreateWindow("Zemvo", 0, 0, 640, 480, 0);
        ASSERT_NE(window_, nullptr) << SDL_GetError();
        WindowFrontEnd::Setup setup;
        setup.window = window_;
        if (by_renderer()) {
            renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
            ASSERT_NE(renderer_, nullptr) << SDL_GetError();
            setup.renderer = renderer_;
        }
        setup.font = builtin_font();
        setup.unit_ns = unit_ns;
        front_end_ = std::make_unique<WindowFrontEnd>(std::move(setup));
        machine_ = std::make_unique<Machine>(*front_end_, store_);
        machine_->set_cursor_shape(0x20, 0);  // hidden: nothing blinks on the page
    }

    void TearDown() override {
        machine_.reset();
        front_end_.reset();
        if (renderer_ != nullptr) {
            SDL_DestroyRenderer(renderer_);
        }
        if (window_ != nullptr) {
            SDL_DestroyWindow(window_);
        }
        SDL_Quit();
    }

    bool by_renderer() const { return GetParam(); }

    // Lets the machine wait `ms` milliseconds in waits of `step` units.
    void run(int ms, std::uint32_t step = 16) {
        for (std::uint64_t waited = 0; waited < static_cast<std::uint64_t>(ms) * 1000;
             waited += step) {
            machine_->delay(step);
        }
    }

    const WindowStats& stats() const { return front_end_->stats(); }

    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    NoBlockStore store_;
    std::unique_ptr<WindowFrontEnd> front_end_;
    std::unique_ptr<Machine> machine_;
};

TEST_P(WindowPresents, AnUnchangedPagePresentsNothingAndAChangedCellOnlyItself) {
    run(100);
    ASSERT_EQ(stats().frames_drawn, 1U) << "the first picture, whole";
    EXPECT_EQ(stats().last_cells, (std::vector<CellRect>{{0, 0, page_rows, page_columns}}));
    const std::uint64_t cells_before = stats().cells_drawn;

    // A still page, in short looks and in long waits alike: six display frames went by.
    run(50);
    run(50, 25000);
    EXPECT_EQ(stats().frames_drawn, 1U);
    EXPECT_EQ(stats().cells_drawn, cells_before);

    // A long wait on a still page sleeps through to its deadline: no wake-up for each of
    // the twelve display frames it lasts.
    const std::uint64_t sleeps_before = stats().sleeps;
    machine_->delay(200000);
    EXPECT_LE(stats().sleeps - sleeps_before, 3U);
    EXPECT_EQ(stats().frames_drawn, 1U);

    // The same bytes written again change nothing either.
    machine_->video().set_char(cell_at(0, 0), machine_->video().cell_char(cell_at(0, 0)));
    run(50);
    EXPECT_EQ(stats().frames_drawn, 1U);

    // One cell changes: one frame, of that cell alone.
    machine_->video().set_char(cell_at(12, 20), 0xDB);
    machine_->video().set_attr(cell_at(12, 20), 0x0E);
    run(50);
    EXPECT_EQ(stats().frames_drawn, 2U);
    EXPECT_EQ(stats().last_cells, (std::vector<CellRect>{{12, 20, 1, 1}}));
    EXPECT_EQ(stats().cells_drawn, cells_before + 1);

    // And it reached the window: the middle of the cell is the yellow of the full block.
    // The 640 x 480 window shows the page 2 x 1.2 times.
    const int x = static_cast<int>((20 * 8 + 4) * 2);
    const int y = static_cast<int>((12 * 16 + 8) * 1.2);
    std::uint8_t pixel[4] = {};
    if (by_renderer()) {
        // The renderer's picture of the last present is still in its target.
        const SDL_Rect one{x, y, 1, 1};
        ASSERT_EQ(SDL_RenderReadPixels(renderer_, &one, SDL_PIXELFORMAT_RGBA32, pixel, 4), 0)
            << SDL_GetError();
    } else {
        SDL_Surface* surface = SDL_GetWindowSurface(window_);
        ASSERT_NE(surface, nullptr);
        const std::uint32_t value = *reinterpret_cast<const std::uint32_t*>(
            static_cast<const std::uint8_t*>(surface->pixels) + y * surface->pitch + x * 4);
        SDL_GetRGB(value, surface->format, &pixel[0], &pixel[1], &pixel[2]);
    }
    EXPECT_EQ(pixel[0], 0xFF);
    EXPECT_EQ(pixel[1], 0xFF);
    EXPECT_EQ(pixel[2], 0x55);
}

TEST_P(WindowPresents, TheCursorBlinksInItsCellAlone) {
    machine_->set_cursor_shape(6, 7);
    machine_->set_cursor_position(3, 5);
    run(1000);
    // About 8.7 turns of its 114.5 ms half period in a second, each one frame of its cell.
    EXPECT_GE(stats().frames_drawn, 7U);
    EXPECT_LE(stats().frames_drawn, 11U);
    EXPECT_EQ(stats().last_cells, (std::vector<CellRect>{{3, 5, 1, 1}}));
}

INSTANTIATE_TEST_SUITE_P(Drawing, WindowPresents, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "ByRenderer" : "OwnPixels");
                         });

}  // namespace
}  // namespace zemvo
