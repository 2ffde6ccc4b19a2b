// SPDX-License-Identifier: GPL-2.0-or-later
#include "capture/video/video_program.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <system_error>

namespace zemvo {

int run_video_program(const std::vector<std::string>& arguments, std::ostream& err) {
    namespace fs = std::filesystem;
    // The places are this program's own and the build's, never anything the command line
    // or the environment names.
    std::vector<std::string> places;
    std::error_code error;
    const fs::path self = fs::read_symlink("/proc/self/exe", error);
    if (error) {
        err << "zemvo: --video: cannot find this program's own file: " << error.message() << '\n';
        return 1;  // a runtime failure
    }
    places.push_back((self.parent_path() / "zemvo-video").string());
    places.push_back((self.parent_path() / ZEMVO_VIDEO_FROM_GAME).lexically_normal().string());

    std::vector<std::string> owned{"zemvo-video"};
    owned.insert(owned.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    argv.reserve(owned.size() + 1);
    for (std::string& argument : owned) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    std::cout.flush();
    err.flush();
    int last_error = ENOENT;
    for (const std::string& place : places) {
        ::execv(place.c_str(), argv.data());
        last_error = errno;  // not there, or not runnable: the next place
    }
    err << "zemvo: --video: cannot start zemvo-video, the program that writes videos ("
        << places.back() << "): " << std::strerror(last_error) << '\n';
    return 1;
}

}  // namespace zemvo
