// SPDX-License-Identifier: GPL-2.0-or-later
#include "frontends/terminal/tty.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <vector>

// Sanitizer builds end a run that found a fault with their own exit, which no signal handler
// sees; they call this first where it exists.
// NOLINTNEXTLINE(bugprone-reserved-identifier): the sanitizers' own name for it
extern "C" void __sanitizer_set_death_callback(void (*callback)()) __attribute__((weak));

namespace zemvo::terminal {

namespace {

// What the signal handlers need. They run at any moment, so this lives outside any object,
// holds only plain data, and is only ever read whole by them: the restore text is kept in two
// buffers, and the one in use is switched only once the other is complete.
struct SignalState {
    int in_fd = -1;
    int out_fd = -1;
    termios saved{};
    std::atomic<int> armed{0};  // the terminal is taken over and must be given back
    char restore_text[2][160]{};
    std::size_t restore_length[2]{};
    std::atomic<int> restore_index{0};
    int wake_read = -1;
    int wake_write = -1;
    std::atomic<int> resized{0};
    std::atomic<int> suspend{0};
    std::atomic<int> continued{0};
    std::atomic<int> stop_signal{0};
};
static_assert(std::atomic<int>::is_always_lock_free, "signal handlers need lock-free flags");

SignalState signal_state;
bool tty_exists = false;

constexpr int stop_signals[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT};
constexpr int crash_signals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGSYS, SIGTRAP};
constexpr int other_signals[] = {SIGWINCH, SIGTSTP, SIGCONT};

// Entering: the alternate screen, no cursor, no wrapping at the right edge (a cell drawn in
// the last column must not scroll the screen), focus reports, a blank screen.
// The window's title is saved on the terminal's stack (the game shows its state there) and
// taken back on the way out.
constexpr std::string_view enter_text =
    "\x1b[22;0t\x1b[?1049h\x1b[?25l\x1b[?7l\x1b[?1004h\x1b[0m\x1b[2J";
// The kitty keyboard protocol: disambiguated keys (1), press, repeat and release (2), and
// every key as an escape code (8), so that letters and Space report their releases too.
constexpr std::string_view push_keyboard_text = "\x1b[>11u";
// Leaving, in the opposite order. The protocol's flags are a stack of the alternate screen's
// own, so they are popped while it is still shown.
constexpr std::string_view pop_keyboard_text = "\x1b[<u";
constexpr std::string_view leave_text = "\x1b[?1004l\x1b[0m\x1b[?7h\x1b[?25h\x1b[?1049l\x1b[23;0t";

void write_raw(int fd, const char* bytes, std::size_t length) {
    while (length > 0) {
        const ssize_t written = ::write(fd, bytes, length);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return;
        }
        bytes += written;
        length -= static_cast<std::size_t>(written);
    }
}

// Async-signal-safe: write(2) and tcsetattr(3) only.
void give_back_from_handler() {
    SignalState& s = signal_state;
    if (s.armed.exchange(0) == 0) {
        return;
    }
    const int index = s.restore_index.load();
    write_raw(s.out_fd, s.restore_text[index], s.restore_length[index]);
    ::tcsetattr(s.in_fd, TCSANOW, &s.saved);
}

void wake_main() {
    if (signal_state.wake_write >= 0) {
        const char byte = 1;
        [[maybe_unused]] const ssize_t ignored = ::write(signal_state.wake_write, &byte, 1);
    }
}

void on_stop_signal(int signal_number) {
    const int saved_errno = errno;
    if (signal_state.stop_signal.exchange(signal_number) != 0) {
        // Asked a second time: the game has not ended on the first, so end at once.
        give_back_from_handler();
        ::signal(signal_number, SIG_DFL);
        ::raise(signal_number);
    }
    wake_main();
    errno = saved_errno;
}

void on_crash(int signal_number) {
    give_back_from_handler();
    // SA_RESETHAND has put the default action back: raising the signal again ends the
    // process as the crash would have, core dump and all.
    ::raise(signal_number);
}

void on_other(int signal_number) {
    const int saved_errno = errno;
    switch (signal_number) {
    case SIGWINCH:
        signal_state.resized.store(1);
        break;
    case SIGTSTP:
        signal_state.suspend.store(1);
        break;
    case SIGCONT:
        signal_state.continued.store(1);
        break;
    default:
        break;
    }
    wake_main();
    errno = saved_errno;
}

struct SavedAction {
    int signal_number;
    struct sigaction action;
};
std::vector<SavedAction> saved_actions;
std::vector<char> alternate_stack;

void install(int signal_number, void (*handler)(int), int flags) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = flags;
    SavedAction saved{signal_number, {}};
    if (::sigaction(signal_number, &action, &saved.action) == 0) {
        saved_actions.push_back(saved);
    }
}

void install_handlers() {
    // A crash from a stack overflow needs a stack of its own to run the handler on.
    alternate_stack.assign(std::max<std::size_t>(SIGSTKSZ, 64 * 1024), 0);
    stack_t stack{};
    stack.ss_sp = alternate_stack.data();
    stack.ss_size = alternate_stack.size();
    ::sigaltstack(&stack, nullptr);
    for (const int s : stop_signals) {
        install(s, on_stop_signal, 0);
    }
    for (const int s : crash_signals) {
        install(s, on_crash, SA_RESETHAND | SA_NODEFER | SA_ONSTACK);
    }
    for (const int s : other_signals) {
        install(s, on_other, SA_RESTART);
    }
}

void uninstall_handlers() {
    // In the reverse order of their installing, so a signal installed twice gets its first
    // action back.
    for (std::size_t i = saved_actions.size(); i-- > 0;) {
        ::sigaction(saved_actions[i].signal_number, &saved_actions[i].action, nullptr);
    }
    saved_actions.clear();
    stack_t stack{};
    stack.ss_flags = SS_DISABLE;
    ::sigaltstack(&stack, nullptr);
    alternate_stack.clear();
}

void give_back_on_sanitizer_death() { give_back_from_handler(); }

}  // namespace

Tty::Tty(int in_fd, int out_fd) : in_fd_(in_fd), out_fd_(out_fd) {
    if (tty_exists) {
        throw std::runtime_error("the terminal is taken over already");
    }
    if (::isatty(in_fd) == 0 || ::isatty(out_fd) == 0) {
        throw std::runtime_error("standard input and output are not a terminal");
    }
    SignalState& s = signal_state;
    if (::tcgetattr(in_fd, &s.saved) != 0) {
        throw std::runtime_error(std::string("cannot read the terminal's settings: ") +
                                 std::strerror(errno));
    }
    int wake[2];
    if (::pipe2(wake, O_NONBLOCK | O_CLOEXEC) != 0) {
        throw std::runtime_error(std::string("cannot make a pipe: ") + std::strerror(errno));
    }
    tty_exists = true;
    s.in_fd = in_fd;
    s.out_fd = out_fd;
    s.wake_read = wake[0];
    s.wake_write = wake[1];
    s.resized.store(0);
    s.suspend.store(0);
    s.continued.store(0);
    s.stop_signal.store(0);
    install_handlers();
    if (__sanitizer_set_death_callback != nullptr) {
        __sanitizer_set_death_callback(give_back_on_sanitizer_death);
    }
    take_over();
}

Tty::~Tty() {
    restore();
    if (__sanitizer_set_death_callback != nullptr) {
        __sanitizer_set_death_callback(nullptr);
    }
    uninstall_handlers();
    SignalState& s = signal_state;
    ::close(s.wake_read);
    ::close(s.wake_write);
    s.wake_read = -1;
    s.wake_write = -1;
    tty_exists = false;
}

void Tty::build_restore_text() {
    std::string text;
    if (keyboard_protocol_) {
        text += pop_keyboard_text;
    }
    text += leave_text;
    SignalState& s = signal_state;
    const int next = 1 - s.restore_index.load();
    std::memcpy(s.restore_text[next], text.data(), text.size());
    s.restore_length[next] = text.size();
    s.restore_index.store(next);
}

void Tty::take_over() {
    build_restore_text();
    termios raw = signal_state.saved;
    // Every byte as it comes, unechoed and untranslated; Ctrl+C, Ctrl+Z and Ctrl+\ arrive
    // as keys rather than signals, so that quitting goes through the game's own ending.
    raw.c_iflag &=
        ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
    raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
    raw.c_cflag |= CS8;
    // Reads never wait: the waiting is done in wait(), with the game's clock in view.
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    signal_state.armed.store(1);
    taken_ = true;
    ::tcsetattr(in_fd_, TCSANOW, &raw);
    std::string text(enter_text);
    if (keyboard_protocol_) {
        text += push_keyboard_text;
    }
    write_all(text);
}

bool Tty::start_keyboard_protocol(std::chrono::milliseconds timeout, std::string& early_input) {
    // The protocol's query, then the device attributes query that every terminal answers:
    // a terminal that answers the second and not the first has no protocol.
    if (!write_all("\x1b[?u\x1b[c")) {
        return false;
    }
    const auto give_up = std::chrono::steady_clock::now() + timeout;
    std::string input;
    bool answered = false;
    bool flags_seen = false;
    while (!answered) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= give_up || !wait(give_up - now) || !read_available(input)) {
            break;
        }
        // Take the answers out; whatever else came is typing.
        for (std::size_t at = input.find("\x1b[?"); at != std::string::npos;
             at = input.find("\x1b[?", at)) {
            std::size_t end = at + 3;
            while (end < input.size() && !(input[end] >= 0x40 && input[end] <= 0x7E)) {
                ++end;
            }
            if (end >= input.size()) {
                break;  // the rest of it is still coming
            }
            if (input[end] == 'u') {
                flags_seen = true;
            } else if (input[end] == 'c') {
                answered = true;
            }
            input.erase(at, end + 1 - at);
        }
    }
    early_input += input;
    if (flags_seen) {
        keyboard_protocol_ = true;
        build_restore_text();
        write_all(push_keyboard_text);
    }
    return keyboard_protocol_;
}

void Tty::restore() {
    if (!taken_) {
        return;
    }
    taken_ = false;
    SignalState& s = signal_state;
    if (s.armed.exchange(0) == 0) {
        return;
    }
    const int index = s.restore_index.load();
    write_raw(out_fd_, s.restore_text[index], s.restore_length[index]);
    ::tcsetattr(in_fd_, TCSANOW, &s.saved);
}

void Tty::suspend() {
    restore();
    struct sigaction ours {};
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    ::sigaction(SIGTSTP, &fallback, &ours);
    ::raise(SIGTSTP);  // stopped here until continued
    ::sigaction(SIGTSTP, &ours, nullptr);
    signal_state.continued.store(0);
    signal_state.suspend.store(0);
    take_over();
}

void Tty::retake() {
    if (!taken_) {
        return;
    }
    // Whoever stopped the process may have reset the line settings; the screen modes stay.
    taken_ = false;
    const bool protocol = keyboard_protocol_;
    keyboard_protocol_ = false;  // pushed already: not pushed a second time
    take_over();
    keyboard_protocol_ = protocol;
    build_restore_text();
}

TerminalSize Tty::size() const {
    winsize ws{};
    if (::ioctl(out_fd_, TIOCGWINSZ, &ws) != 0 || ws.ws_col == 0 || ws.ws_row == 0) {
        // A terminal that tells no size: assume one the page fits.
        return TerminalSize{2 * page_columns, page_rows};
    }
    return TerminalSize{ws.ws_col, ws.ws_row};
}

bool Tty::write_all(std::string_view bytes) {
    const char* at = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(out_fd_, at, left);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd out{out_fd_, POLLOUT, 0};
            ::poll(&out, 1, 100);
            continue;
        }
        if (written <= 0) {
            return false;
        }
        at += written;
        left -= static_cast<std::size_t>(written);
    }
    return true;
}

bool Tty::wait(std::chrono::nanoseconds timeout) {
    if (timeout < std::chrono::nanoseconds::zero()) {
        timeout = std::chrono::nanoseconds::zero();
    }
    pollfd fds[2] = {{in_fd_, POLLIN, 0}, {signal_state.wake_read, POLLIN, 0}};
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(timeout);
    timespec ts{};
    ts.tv_sec = static_cast<time_t>(seconds.count());
    ts.tv_nsec = static_cast<long>((timeout - seconds).count());
    const int ready = ::ppoll(fds, 2, &ts, nullptr);
    if (ready < 0) {
        return true;  // a signal: its news is waiting
    }
    if ((fds[1].revents & POLLIN) != 0) {
        char drain[64];
        while (::read(signal_state.wake_read, drain, sizeof drain) > 0) {
        }
    }
    return (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) == 0;
}

bool Tty::read_available(std::string& into) {
    char buffer[1024];
    for (;;) {
        const ssize_t got = ::read(in_fd_, buffer, sizeof buffer);
        if (got > 0) {
            into.append(buffer, static_cast<std::size_t>(got));
            continue;
        }
        if (got == 0) {
            return true;
        }
        if (errno == EINTR) {
            continue;
        }
        return errno == EAGAIN || errno == EWOULDBLOCK;
    }
}

SignalNews Tty::take_signals() {
    SignalState& s = signal_state;
    SignalNews news;
    news.resized = s.resized.exchange(0) != 0;
    news.suspend = s.suspend.exchange(0) != 0;
    news.continued = s.continued.exchange(0) != 0;
    news.stop_signal = s.stop_signal.load();
    return news;
}

}  // namespace zemvo::terminal
