// SPDX-License-Identifier: GPL-2.0-or-later
#include "app/sibling_program.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <system_error>

#include "app/session.hpp"

namespace zemvo {

namespace {

struct Sibling {
    const char* file;       // where it is in a build, from zemvo's folder
    const char* from_game;  // where it is installed, from the installed zemvo's folder
    const char* option;     // what the user asked for, in messages ("": a plain run)
    const char* role;
};

Sibling sibling(SiblingProgram program) {
    if (program == SiblingProgram::video) {
        return {"zemvo-video", ZEMVO_VIDEO_FROM_GAME, "--video",
                "zemvo-video, the program that writes videos"};
    }
    return {"play/zemvo", ZEMVO_PLAY_FROM_GAME, "",
            "the program that plays in a window or a terminal"};
}

std::string told(const Sibling& sibling) {
    return std::string("zemvo: ") + sibling.option + (*sibling.option != '\0' ? ": " : "");
}

}  // namespace

int run_sibling_program(SiblingProgram program, const std::vector<std::string>& arguments,
                        std::ostream& err) {
    namespace fs = std::filesystem;
    const Sibling wanted = sibling(program);
    // The places are this program's own and the build's, never anything the command line
    // or the environment names.
    std::vector<std::string> places;
    std::error_code error;
    const fs::path self = fs::read_symlink("/proc/self/exe", error);
    if (error) {
        err << told(wanted) << "cannot find this program's own file: " << error.message() << '\n';
        return exit_failure;
    }
    places.push_back((self.parent_path() / wanted.file).string());
    places.push_back((self.parent_path() / wanted.from_game).lexically_normal().string());

    std::vector<std::string> owned{fs::path(wanted.file).filename().string()};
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
    err << told(wanted) << "cannot start " << wanted.role << " (" << places.back()
        << "): " << std::strerror(last_error) << '\n';
    return exit_failure;
}

}  // namespace zemvo
