// SPDX-License-Identifier: GPL-2.0-or-later
// The terminal taken over for play and always given back as it was: the line discipline's
// settings, the alternate screen, the cursor, line wrapping, focus reports and the kitty
// keyboard protocol. It is given back on a normal end, on SIGTERM, SIGHUP, SIGINT and
// SIGQUIT (which end the game as a quit does), before a suspend (Ctrl+Z, SIGTSTP), and on a
// crash (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT), after which the signal is raised again
// so the crash is reported as it would have been.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "frontends/terminal/renderer.hpp"

namespace zemvo::terminal {

// What the signals have asked for since the last look.
struct SignalNews {
    bool resized = false;
    bool suspend = false;    // SIGTSTP
    bool continued = false;  // SIGCONT: the process was stopped from outside
    int stop_signal = 0;     // SIGTERM, SIGHUP, SIGINT or SIGQUIT: the game should end
};

class Tty {
public:
    // Takes over the terminal on these descriptors (both must be terminals). Throws
    // std::runtime_error when it cannot. Only one Tty exists at a time.
    Tty(int in_fd, int out_fd);
    ~Tty();
    Tty(const Tty&) = delete;
    Tty& operator=(const Tty&) = delete;

    // Asks whether the terminal speaks the kitty keyboard protocol, waiting at most
    // `timeout` for the answer, and if so turns on the reports of press, repeat and release
    // for every key. Bytes that come in meanwhile and are no answer stay in `early_input`.
    bool start_keyboard_protocol(std::chrono::milliseconds timeout, std::string& early_input);
    bool keyboard_protocol() const { return keyboard_protocol_; }

    // Gives the terminal back as it was (idempotent); the destructor does it too.
    void restore();
    // Gives the terminal back, stops the process as SIGTSTP would, and takes the terminal
    // over again once the process is continued.
    void suspend();
    // Takes the terminal over again after a stop from outside, which may have changed it.
    void retake();

    TerminalSize size() const;
    // Writes all of `bytes`; false when the terminal is gone.
    bool write_all(std::string_view bytes);
    // Waits for input or a signal, at most `timeout`. False when the terminal hung up.
    bool wait(std::chrono::nanoseconds timeout);
    // Appends what input there is, never waiting. False when the terminal hung up.
    bool read_available(std::string& into);
    SignalNews take_signals();

private:
    void take_over();
    void build_restore_text();

    int in_fd_;
    int out_fd_;
    bool taken_ = false;
    bool keyboard_protocol_ = false;
};

}  // namespace zemvo::terminal
