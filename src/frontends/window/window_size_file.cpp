// SPDX-License-Identifier: GPL-2.0-or-later
#include "frontends/window/window_size_file.hpp"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

namespace zemvo {

// Picks a path from the environment, reads a size from it and writes one back. A relative variable
// counts as unset, and an empty path reads as no size and writes nothing.
std::string window_size_path() {
    if (const char* state = std::getenv("XDG_STATE_HOME"); state != nullptr && state[0] == '/') {
        return std::string(state) + "/zemvo/window-size";
    }
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
        return std::string(home) + "/.local/state/zemvo/window-size";
    }
    return {};
}

std::optional<WindowSize> read_window_size(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    if (!in || !std::getline(in, line)) {
        return std::nullopt;
    }
    // Only the first line counts: "800 600" passes, while "800", "800 600 x" and "0 600" give
    // nothing.
    std::istringstream words(line);
    WindowSize size;
    std::string rest;
    // Sizes beyond any screen are no size a player gave.
    if (!(words >> size.width >> size.height) || (words >> rest) || size.width <= 0 ||
        size.height <= 0 || size.width > 100000 || size.height > 100000) {
        return std::nullopt;
    }
    return size;
}

void write_window_size(const std::string& path, WindowSize size) {
    namespace fs = std::filesystem;
    if (path.empty()) {
        return;
    }
    std::error_code error;
    // The error needs no test here: without the folder the stream below cannot open, which ends
    // the write.
    fs::create_directories(fs::path(path).parent_path(), error);
    // The process id keeps two running games off one temporary file.
    const std::string beside = path + ".new" + std::to_string(::getpid());
    {
        std::ofstream out(beside, std::ios::trunc);
        out << size.width << ' ' << size.height << '\n';
        // Buffered text must go out before the test, or a full disk would go unnoticed until after
        // it.
        out.flush();
        if (!out) {
            out.close();
            fs::remove(beside, error);
            return;
        }
    }
    fs::rename(beside, path, error);
    if (error) {
        fs::remove(beside, error);
    }
}

}  // namespace zemvo
