// SPDX-License-Identifier: GPL-2.0-or-later
// How long the processor takes to draw the window's picture without a graphics card: the
// whole page (a new window size, a redraw) and one text row (a frame of play, where a row or
// two changed), at the sizes of a few windows, fitted and at whole factors.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "render/page_image.hpp"
#include "render/picture.hpp"

namespace {

void draw(benchmark::State& state, zemvo::Scaling scaling, bool one_row) {
    zemvo::Image page;
    page.width = 320;
    page.height = 400;
    page.rgba.resize(320 * 400 * 4);
    for (std::size_t i = 0; i < page.rgba.size(); ++i) {
        page.rgba[i] = static_cast<std::uint8_t>((i * 7919) >> 3);  // no two pixels alike
    }
    const zemvo::Picture picture = zemvo::fit_picture(
        static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), 320, 400, scaling);
    const zemvo::PictureWeights weights = zemvo::picture_weights(picture, 320, 400);
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(picture.width) * picture.height * 4);
    zemvo::PixelTarget target;
    target.pixels = pixels.data();
    target.pitch = picture.width * 4;
    // Row 10 of the page, 16 lines, and the border lines it shares with its neighbours.
    const zemvo::LineRange lines =
        one_row ? zemvo::picture_lines(weights, 160, 176) : zemvo::LineRange{0, picture.height};
    for (auto _ : state) {
        zemvo::draw_picture(page, weights, target, lines.first, lines.end);
        benchmark::DoNotOptimize(pixels.data());
    }
    state.counters["pixels"] = static_cast<double>(picture.width) * (lines.end - lines.first);
}

void window_sizes(benchmark::internal::Benchmark* b) {
    b->Args({1067, 800})
        ->Args({1000, 750})
        ->Args({1600, 900})
        ->Args({1920, 1080})
        ->Args({400, 900});
}

void BM_PictureWholeFit(benchmark::State& s) { draw(s, zemvo::Scaling::fit, false); }
void BM_PictureRowFit(benchmark::State& s) { draw(s, zemvo::Scaling::fit, true); }
void BM_PictureWholeInteger(benchmark::State& s) { draw(s, zemvo::Scaling::integer, false); }
void BM_PictureRowInteger(benchmark::State& s) { draw(s, zemvo::Scaling::integer, true); }

}  // namespace

BENCHMARK(BM_PictureWholeFit)->Apply(window_sizes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PictureRowFit)->Apply(window_sizes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PictureWholeInteger)->Apply(window_sizes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PictureRowInteger)->Apply(window_sizes)->Unit(benchmark::kMicrosecond);
