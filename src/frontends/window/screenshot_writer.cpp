// SPDX-License-Identifier: GPL-2.0-or-later
#include "frontends/window/screenshot_writer.hpp"

#include <ctime>
#include <filesystem>
#include <sstream>
#include <system_error>

#include "capture/png_writer.hpp"

namespace zemvo {

namespace {

// A free name in the current folder: zemvo-YYYYMMDD-HHMMSS.png, with -2, -3, ... when
// several fall in one second.
std::filesystem::path free_path() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    std::error_code error;
    const auto folder = std::filesystem::current_path(error);
    for (int n = 1;; ++n) {
        const std::string name = std::string("zemvo-") + stamp +
                                 (n == 1 ? std::string() : "-" + std::to_string(n)) + ".png";
        auto path = folder / name;
        if (!std::filesystem::exists(path, error)) {
            return path;
        }
    }
}

}  // namespace

ScreenshotWriter::~ScreenshotWriter() {
    {
        const std::lock_guard lock(mutex_);
        closing_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) {
        thread_.join();
    }
}

void ScreenshotWriter::save(Image image, std::uint64_t clock) {
    {
        const std::lock_guard lock(mutex_);
        jobs_.push_back(Job{std::move(image), clock});
        if (!thread_.joinable()) {
            thread_ = std::thread([this] { run(); });
        }
    }
    wake_.notify_one();
}

void ScreenshotWriter::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return closing_ || !jobs_.empty(); });
        if (jobs_.empty()) {
            return;  // closing, and nothing left to write
        }
        const Job job = std::move(jobs_.front());
        jobs_.pop_front();
        lock.unlock();
        write(job);
        lock.lock();
    }
}

void ScreenshotWriter::write(const Job& job) {
    std::ostringstream line;
    const auto path = free_path();
    try {
        const PixelAspect aspect = four_by_three_pixel(job.image);
        write_png(path.string(), job.image, aspect.width, aspect.height);
        line << "zemvo: screenshot saved to " << path.string() << " (clock " << job.clock << ")\n";
    } catch (const std::exception& error) {
        line << "zemvo: screenshot: " << error.what() << '\n';
    }
    if (messages_ != nullptr) {
        *messages_ << line.str() << std::flush;
    }
}

}  // namespace zemvo
