// SPDX-License-Identifier: GPL-2.0-or-later
// The built program run as a child process with its output and messages collected, for the
// tests that look at the command line from outside.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "scratch_folder.hpp"

extern char** environ;

namespace zemvo::testing {

// What a file holds, as text (empty when it cannot be read).
inline std::string file_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

// A program, run with `arguments` and standard input from /dev/null; its standard output
// goes to `output` when one is named (the outcome then holds none of it).
inline Outcome run_program(const std::string& program, const std::vector<std::string>& arguments,
                           const std::string& output = "") {
    ScratchFolder dir;
    const std::string out_path = output.empty() ? dir.path("stdout") : output;
    const std::string err_path = dir.path("stderr");
    std::vector<std::string> argv_text{program};
    argv_text.insert(argv_text.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& a : argv_text) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out_path.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err_path.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    Outcome outcome;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
        int wait_status = 0;
        if (waitpid(pid, &wait_status, 0) == pid && WIFEXITED(wait_status)) {
            outcome.status = WEXITSTATUS(wait_status);
        }
    }
    posix_spawn_file_actions_destroy(&actions);
    outcome.out = output.empty() ? file_text(out_path) : "";
    outcome.err = file_text(err_path);
    return outcome;
}

// The built zemvo, the same way.
inline Outcome run_binary(const std::vector<std::string>& arguments,
                          const std::string& output = "") {
    return run_program(ZEMVO_BINARY, arguments, output);
}

}  // namespace zemvo::testing
