// SPDX-License-Identifier: GPL-2.0-or-later
// F12's pictures, written beside the game. The page is drawn at once, since the moment of
// the key is the picture's moment; encoding and writing the PNG take some milliseconds,
// and they happen on a thread of their own so that the clock and the sound never wait for
// a file.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <ostream>
#include <thread>

#include "render/page_image.hpp"

namespace zemvo {

class ScreenshotWriter {
public:
    // Each picture's place (or what went wrong) is said on `messages`, when given.
    explicit ScreenshotWriter(std::ostream* messages) : messages_(messages) {}
    // Writes the pictures still waiting, then ends the thread.
    ~ScreenshotWriter();
    ScreenshotWriter(const ScreenshotWriter&) = delete;
    ScreenshotWriter& operator=(const ScreenshotWriter&) = delete;

    // Queues a picture of the page at `clock`, to be written to a free name
    // zemvo-YYYYMMDD-HHMMSS[-N].png in the current folder.
    void save(Image image, std::uint64_t clock);

private:
    struct Job {
        Image image;
        std::uint64_t clock = 0;
    };
    void run();
    void write(const Job& job);

    std::ostream* messages_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Job> jobs_;
    bool closing_ = false;
    std::thread thread_;
};

}  // namespace zemvo
