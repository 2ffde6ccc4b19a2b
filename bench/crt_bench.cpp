// SPDX-License-Identifier: GPL-2.0-or-later
// What the CRT look adds to a picture drawn by the processor: the glow over the page's own
// pixels and the scanlines over the picture's, for the whole picture (a redraw; the title,
// whose logo changes colour, redraws most of its rows) at the sizes of a few windows. The
// "core_percent_at_60" counter is the share of one core that costs at 60 pictures a second.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include "render/crt.hpp"
#include "render/page_image.hpp"
#include "render/picture.hpp"

namespace {

// The loop's time per picture as a share of a second's 60 pictures, in per cent of a core
// (the loop runs on one thread, so its real time is that core's).
void core_percent_at_60(benchmark::State& state, std::chrono::steady_clock::time_point start) {
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.counters["core_percent_at_60"] =
        seconds / static_cast<double>(state.iterations()) * 60 * 100;
}

zemvo::Image test_page() {
    zemvo::Image page;
    page.width = 320;
    page.height = 400;
    page.rgba.resize(320 * 400 * 4);
    for (std::size_t i = 0; i < page.rgba.size(); ++i) {
        page.rgba[i] = static_cast<std::uint8_t>((i * 7919) >> 3);  // no two pixels alike
    }
    return page;
}

void BM_CrtGlowWholePage(benchmark::State& state) {
    const zemvo::Image page = test_page();
    zemvo::Image lit;
    zemvo::CrtGlow glow;
    glow.apply(page, lit, 0, page.height);
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        glow.apply(page, lit, 0, page.height);
        benchmark::DoNotOptimize(lit.rgba.data());
    }
    core_percent_at_60(state, start);
}

void BM_CrtScanlinesWholePicture(benchmark::State& state) {
    const zemvo::Picture picture =
        zemvo::fit_picture(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), 320,
                           400, zemvo::Scaling::fit);
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(picture.width) * picture.height * 4,
                                     0xC0);
    const std::vector<std::uint16_t> gains = zemvo::scanline_gains(400, picture.height);
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        zemvo::apply_scanlines(pixels.data(), picture.width * 4, picture.width, gains, 0xFF000000U,
                               0, picture.height);
        benchmark::DoNotOptimize(pixels.data());
    }
    core_percent_at_60(state, start);
    state.counters["pixels"] = static_cast<double>(picture.width) * picture.height;
}

}  // namespace

BENCHMARK(BM_CrtGlowWholePage)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CrtScanlinesWholePicture)
    ->Args({1067, 800})
    ->Args({1600, 900})
    ->Args({1920, 1080})
    ->Unit(benchmark::kMicrosecond);
