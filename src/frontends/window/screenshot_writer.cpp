// SPDX-License-Identifier: GPL-2.0-or-later
#include "frontends/window/screenshot_writer.hpp"

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <system_error>

#include "capture/png_writer.hpp"
#include "render/picture.hpp"

namespace zemvo {

namespace {

// The null test comes first because getenv gives null for a variable that is not set; an empty
// string fails on its first character.
bool absolute(const char* path) { return path != nullptr && path[0] == '/'; }

// The XDG_PICTURES_DIR line of a user-dirs.dirs file: XDG_PICTURES_DIR="$HOME/Pictures" or
// an absolute path in quotes. Nothing when there is no such line, or it names the home
// itself (the desktop's way of saying there is no such folder).
std::optional<std::string> user_dirs_pictures(const std::string& file, const std::string& home) {
    // A file that cannot be opened needs no check: the first getline fails, the loop never runs
    // and the answer is nothing.
    std::ifstream in(file);
    std::optional<std::string> found;
    for (std::string line; std::getline(in, line);) {
        constexpr std::string_view key = "XDG_PICTURES_DIR=\"";
        // rfind from position 0 matches only at the start of the line, so comments and indented
        // lines are passed over. The key ends in the opening quote, so the length test asks for
        // one character more: without it that same quote would pass for the closing one, and the
        // length taken below would wrap round.
        if (line.rfind(key, 0) != 0 || line.size() < key.size() + 1 || line.back() != '"') {
            continue;
        }
        // The text between the quotes. For XDG_PICTURES_DIR="$HOME/Pics" the line has 29
        // characters and the key 18, which leaves 10 from position 18: $HOME/Pics.
        std::string value = line.substr(key.size(), line.size() - key.size() - 1);
        // $HOME counts only as a whole name, at the end or before a slash. A value like $HOMES/x
        // stays as it is and then fails the test for a leading slash.
        if (value.rfind("$HOME", 0) == 0 && (value.size() == 5 || value[5] == '/')) {
            if (home.empty()) {
                continue;
            }
            value.replace(0, 5, home);
        }
        if (!value.empty() && value[0] == '/') {
            found = value;  // the last line is the one in force, as for the desktop's tools
        }
    }
    // The paths are compared as text, without touching the disk. With the home /home/u, the value
    // "$HOME/" becomes /home/u/ and equals the home with its slash added.
    if (found && std::filesystem::path(*found).lexically_normal() ==
                     std::filesystem::path(home + "/").lexically_normal()) {
        return std::nullopt;
    }
    return found;
}

// A free name in `folder`: zemvo-YYYYMMDD-HHMMSS.png, with -2, -3, ... when several fall
// in one second.
std::filesystem::path free_path(const std::filesystem::path& folder) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    // The form that fills the caller's own tm, since this runs on the writer's thread and
    // localtime's shared buffer could be overwritten by another.
    localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    std::error_code error;
    for (int n = 1;; ++n) {
        const std::string name = std::string("zemvo-") + stamp +
                                 (n == 1 ? std::string() : "-" + std::to_string(n)) + ".png";
        auto path = folder / name;
        // With an error code given, exists does not throw but answers false on a failure, which
        // ends the loop with this name.
        if (!std::filesystem::exists(path, error)) {
            return path;
        }
    }
}

}  // namespace

std::string pictures_folder() {
    if (const char* named = std::getenv("XDG_PICTURES_DIR"); absolute(named)) {
        return named;
    }
    const char* home_text = std::getenv("HOME");
    const std::string home = absolute(home_text) ? home_text : "";
    const char* config = std::getenv("XDG_CONFIG_HOME");
    // An empty string stands for no folder here, as it does for the home, and the file is then not
    // looked for.
    const std::string config_home =
        absolute(config) ? config : (home.empty() ? "" : home + "/.config");
    if (!config_home.empty()) {
        if (auto found = user_dirs_pictures(config_home + "/user-dirs.dirs", home)) {
            return *found;
        }
    }
    if (!home.empty()) {
        return home + "/Pictures";
    }
    // The error code keeps current_path from throwing; if it fails, the result is an empty string.
    std::error_code error;
    return std::filesystem::current_path(error).string();
}

Image screenshot_picture(const Image& page) {
    Picture whole;
    // A page 400 pixels high gives 1200 lines, and (4800 + 1) / 3 gives 1600 across. The width
    // follows from the height alone, so a page of another width is still stretched to 4:3.
    whole.height = 3 * page.height;
    whole.width = (4 * whole.height + 1) / 3;
    Image picture;
    draw_picture(page, whole, picture);
    return picture;
}

ScreenshotWriter::~ScreenshotWriter() {
    {
        // The flag is set under the lock so that run() cannot test it, find it false and go to
        // sleep just after the notify, which would leave the join waiting for ever.
        const std::lock_guard lock(mutex_);
        closing_ = true;
    }
    wake_.notify_all();
    // The thread exists only once save() has been called. The join waits until every queued
    // picture has been dealt with, so closing can take as long as they need.
    if (thread_.joinable()) {
        thread_.join();
    }
}

void ScreenshotWriter::save(Image image, std::uint64_t clock) {
    {
        const std::lock_guard lock(mutex_);
        jobs_.push_back(Job{std::move(image), clock});
        // The first picture starts the thread, and later ones find it joinable. The new thread's
        // first act is to take mutex_, so it waits until this block ends.
        if (!thread_.joinable()) {
            thread_ = std::thread([this] { run(); });
        }
    }
    wake_.notify_one();
}

void ScreenshotWriter::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        // The condition is tested before sleeping and after each wake, so a notify sent while a
        // picture was being written is not lost and a spurious wake does nothing.
        wake_.wait(lock, [this] { return closing_ || !jobs_.empty(); });
        if (jobs_.empty()) {
            return;  // closing, and nothing left to write
        }
        // The job is moved out and off the queue while the lock is held; the writing then needs
        // nothing shared, and save() can add to the queue meanwhile.
        const Job job = std::move(jobs_.front());
        jobs_.pop_front();
        lock.unlock();
        write(job);
        lock.lock();
    }
}

// Runs on the writer's thread without the lock. Failures in making the folder or the picture
// become a message, because an exception that left the thread's function would end the program;
// the next job is then tried as usual.
void ScreenshotWriter::write(const Job& job) {
    std::ostringstream line;
    const std::filesystem::path folder = std::filesystem::path(pictures_folder()) / "zemvo";
    try {
        std::error_code error;
        // A folder that is already there is no error, so this is done for each picture, and one
        // deleted in the meantime is made again.
        std::filesystem::create_directories(folder, error);
        if (error) {
            throw std::runtime_error("cannot make the folder " + folder.string() + ": " +
                                     error.message());
        }
        const auto path = free_path(folder);
        write_png(path.string(), screenshot_picture(job.image), 1, 1);
        line << "zemvo: screenshot saved to " << path.string() << " (clock " << job.clock << ")\n";
    } catch (const std::exception& error) {
        line << "zemvo: screenshot: " << error.what() << '\n';
    }
    if (messages_ != nullptr) {
        *messages_ << line.str() << std::flush;
    }
}

}  // namespace zemvo
