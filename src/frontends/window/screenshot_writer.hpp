// SPDX-License-Identifier: GPL-2.0-or-later
// F12's pictures, written where the desktop keeps pictures. The page is drawn at once, since
// the moment of the key is the picture's moment; scaling, encoding and writing the PNG take
// some milliseconds, and they happen on a thread of their own so that the clock and the
// sound never wait for a file.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>

#include "render/page_image.hpp"

namespace zemvo {

// Where pictures go: $XDG_PICTURES_DIR, else the XDG_PICTURES_DIR line of
// $XDG_CONFIG_HOME/user-dirs.dirs (~/.config/user-dirs.dirs), else ~/Pictures; with no home
// at all, the current folder. A path that is not absolute is no place and is passed over.
std::string pictures_folder();

// The page's pixels as the 4:3 screen in square pixels: three lines a page line, 4/3 of
// that across (1600 x 1200 for the 8 x 16 font, each page pixel 5 x 3), drawn by the
// window's sharp scaler, so that any viewer shows it as the window does.
Image screenshot_picture(const Image& page);

class ScreenshotWriter {
public:
    // Each picture's place (or what went wrong) is said on `messages`, when given.
    explicit ScreenshotWriter(std::ostream* messages) : messages_(messages) {}
    // Writes the pictures still waiting, then ends the thread.
    ~ScreenshotWriter();
    ScreenshotWriter(const ScreenshotWriter&) = delete;
    ScreenshotWriter& operator=(const ScreenshotWriter&) = delete;

    // Queues a picture of the page (its own pixels) at `clock`, to be written as the 4:3
    // screen in square pixels (screenshot_picture) to a free name
    // zemvo-YYYYMMDD-HHMMSS[-N].png in the pictures folder's zemvo folder, made when needed.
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
