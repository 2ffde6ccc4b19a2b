// SPDX-License-Identifier: GPL-2.0-or-later
#include "replay/replay_engine.hpp"

#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <type_traits>

namespace zemvo {

namespace {

using steady = std::chrono::steady_clock;

// Runs a recorded game in forked processes, so that a viewer can go back without playing from the
// beginning each time. The viewer's side, ReplayEngine, sends a request packet over a socket pair
// and waits for the reply; the engine's side, EngineSide, plays the keys and serves requests while
// the game stands still. As a run passes chosen clocks the engine forks copies that wait there,
// and a seek backward forks the nearest earlier copy again and plays on from it. A process ends
// once it finds its socket closed, so closing a descriptor is how the viewer disposes of one.
constexpr std::size_t max_live_keys = 64;
// Sounds kept between two stops; a run that makes more stops early (why == sounds).
constexpr std::size_t max_sounds = 64;
// Sounds kept of one run of the engine, however long.
constexpr std::size_t max_kept_sounds = 4096;
// The wall clock is looked at every so many advances, not at each.
constexpr std::uint64_t budget_look_every = 64;
// A dump goes over in pieces of at most this size.
constexpr std::size_t dump_piece = 32768;

// What the viewer asks. The defaults carry meaning: snapshot_at at UINT64_MAX asks for no
// snapshot, budget_ns at 0 sets no time limit, and a target of 0 is met at the first advance.
struct WireRequest {
    enum Command : std::uint32_t { run, fork, dump, quit };
    std::uint32_t command = run;
    std::uint32_t until = 0;
    std::uint64_t target = 0;
    std::uint64_t snapshot_at = UINT64_MAX;
    std::uint64_t budget_ns = 0;
    std::uint32_t key_count = 0;
    std::array<std::uint8_t, max_live_keys> keys{};
};

// What the engine tells at a stop, and its answer to a fork. Only `stopped` carries sounds.
// `snapshot` and a successful `forked` bring the new process's socket as a descriptor with the
// packet; `ended` is followed by message_bytes of text in packets of their own.
struct WireStop {
    enum Kind : std::uint32_t { stopped, snapshot, forked, ended };
    std::uint32_t kind = stopped;
    std::uint32_t why = 0;
    std::uint64_t clock = 0;
    std::uint64_t previous_clock = 0;
    std::array<std::uint8_t, page_bytes> page{};
    Cursor cursor;
    bool cursor_visible = false;
    GameView game;
    bool speaker_sounding = false;
    std::uint16_t timer_divisor = 0;
    std::uint32_t sound_count = 0;
    std::array<ReplayStop::Sound, max_sounds> sounds{};
    pid_t pid = 0;  // snapshot, forked: the new process
    std::int32_t exit_status = 0;
    std::uint32_t message_bytes = 0;  // ended: the run's messages follow
};
// Both structs cross the socket as raw bytes. The two ends are forks of one program, so layout and
// padding agree, but a member that owns memory, such as a string or a vector, would arrive as a
// dangling pointer.
static_assert(std::is_trivially_copyable_v<WireRequest>);
static_assert(std::is_trivially_copyable_v<WireStop>);

// One packet, with a descriptor passed along when `fd` is not -1. False when the other end
// is gone.
bool send_packet(int socket, const void* data, std::size_t size, int fd = -1) {
    iovec part{const_cast<void*>(data), size};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    if (fd >= 0) {
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        cmsghdr* header = CMSG_FIRSTHDR(&message);
        header->cmsg_level = SOL_SOCKET;
        header->cmsg_type = SCM_RIGHTS;
        header->cmsg_len = CMSG_LEN(sizeof(int));
        std::memcpy(CMSG_DATA(header), &fd, sizeof fd);
    }
    for (;;) {
        // MSG_NOSIGNAL turns a closed peer into an error return instead of SIGPIPE, which by
        // default would kill the process.
        const ssize_t sent = sendmsg(socket, &message, MSG_NOSIGNAL);
        if (sent >= 0) {
            return static_cast<std::size_t>(sent) == size;
        }
        if (errno != EINTR) {
            return false;
        }
    }
}

// One packet into `data` (at most `size` bytes); its descriptor, if one came, into `fd`.
// The packet's length, or -1 at the end (the other end closed) or on an error.
ssize_t receive_packet(int socket, void* data, std::size_t size, int* fd = nullptr) {
    iovec part{data, size};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    for (;;) {
        const ssize_t got = recvmsg(socket, &message, MSG_CMSG_CLOEXEC);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got > 0) {
            for (cmsghdr* header = CMSG_FIRSTHDR(&message); header != nullptr;
                 header = CMSG_NXTHDR(&message, header)) {
                if (header->cmsg_level == SOL_SOCKET && header->cmsg_type == SCM_RIGHTS) {
                    int passed = -1;
                    std::memcpy(&passed, CMSG_DATA(header), sizeof passed);
                    // A passed descriptor belongs to this process as soon as recvmsg returns, so
                    // one the caller did not ask for is closed here or it would leak.
                    if (fd != nullptr) {
                        *fd = passed;
                    } else {
                        close(passed);
                    }
                }
            }
        }
        // The peer's close shows as length 0, so 0 counts as the end. An empty packet would look
        // the same, which is why send_text() sends nothing for an empty text.
        return got <= 0 ? -1 : got;
    }
}

// The engine's side, in each of its processes: a headless front end that delivers the
// recording's keys, stops where the viewer asked, and serves the viewer's commands there.
class EngineSide final : public FrontEnd {
public:
    EngineSide(int socket, const std::vector<ReplayKey>& keys, ReplayGame& game)
        : socket_(socket), keys_(keys), game_(game) {}

    // Waits for the viewer's commands. Returns, in this process or in a fork of it, once a
    // run (or the end) is asked for; a process whose viewer is gone ends here.
    void serve() {
        for (;;) {
            WireRequest request;
            if (receive_packet(socket_, &request, sizeof request) !=
                static_cast<ssize_t>(sizeof request)) {
                _exit(0);
            }
            switch (request.command) {
            case WireRequest::run:
                // Stored whole, because clock_advanced() tests it against the very advance at
                // which the process stands: a target at or before that clock stops again at once,
                // without the game moving.
                request_ = request;
                for (std::uint32_t i = 0; i < request.key_count && i < max_live_keys; ++i) {
                    live_.push_back(request.keys[i]);
                }
                started_ = steady::now();
                advances_ = 0;
                return;
            case WireRequest::fork:
                // The original goes back to waiting on its own socket too, so it can be forked
                // again for a later seek.
                if (fork_copy()) {
                    continue;  // the copy: it waits for its first run on its own socket
                }
                continue;
            case WireRequest::dump:
                send_dump();
                continue;
            case WireRequest::quit:
            default:
                // The game is not cut off here. clock_advanced() asks the machine to stop, so
                // run_game() still gets an exit status and messages to send.
                quitting_ = true;
                return;
            }
        }
    }

    // The first process's copies start the game here and end with it.
    [[noreturn]] void run_game() {
        std::ostringstream messages;
        const int status = game_.run(*this, messages);
        const std::string said = messages.str();
        WireStop end;
        end.kind = WireStop::ended;
        end.exit_status = status;
        end.message_bytes = static_cast<std::uint32_t>(said.size());
        if (send_packet(socket_, &end, sizeof end)) {
            send_text(said);
        }
        // _exit skips the exit handlers and the unflushed stream buffers inherited from the viewer
        // by fork, which would otherwise take effect a second time.
        _exit(0);
    }

    bool quitting() const { return quitting_; }

    // The one place where a started game stands still: serve() blocks inside this call, so the
    // machine is frozen until the next run. What happened at the advance is worked out once, then
    // the loop acts on it until neither a snapshot nor a stop is due. A fork taken in here copies
    // the game in mid-call, and the copy plays on by returning from the same spot.
    void clock_advanced(Machine& machine) override {
        const std::uint64_t clock = machine.clock();
        // Relies on the keys being in clock order. next_key_ is copied by a fork like the rest, so
        // a resumed snapshot goes on with the first key it has not delivered.
        while (next_key_ < keys_.size() && keys_[next_key_].clock <= clock) {
            machine.deliver_scan_byte(keys_[next_key_].byte);
            ++next_key_;
        }
        for (const std::uint8_t byte : live_) {
            machine.deliver_scan_byte(byte);
        }
        live_.clear();
        const GameView view = game_.view();
        // A change is looked for, not a state: a player who stays dead counts once, and a further
        // death needs an advance with the player alive in between. The name prompt below works the
        // same way.
        death_ = view.player_dead && !was_dead_;
        name_ = view.status.prompt == LiveStatus::Prompt::name &&
                was_prompt_ != LiveStatus::Prompt::name;
        tick_ = clock - previous_clock_ > Machine::idle_look_units;
        was_dead_ = view.player_dead;
        was_prompt_ = view.status.prompt;
        view_ = view;
        for (;;) {
            if (quitting_) {
                machine.request_stop();
                return;
            }
            // A snapshot goes before a stop at the same advance, so it is not lost when the target
            // lies there as well; the loop then comes round to the stop.
            if (clock >= request_.snapshot_at) {
                take_snapshot(machine);
            } else if (const auto why = due(clock)) {
                report(machine, WireStop::stopped, static_cast<std::uint32_t>(*why));
                serve();
                // What happened at this advance has been told: the next run looks further.
                death_ = false;
                name_ = false;
                tick_ = false;
            } else {
                break;
            }
        }
        // Set only after the loop, so that a stop reports the advance before this one.
        // ReplayEngine::seek() uses the two clocks to tell whether a target lies between them.
        previous_clock_ = clock;
    }

    void speaker_changed(const Machine& machine, bool sounding) override {
        // With 64 entries the list is full and due() stops the run when it next looks. Changes
        // until then are dropped, as the packet has room for no more.
        if (sounds_.size() < max_sounds) {
            sounds_.push_back({machine.clock(), sounding, machine.timer_divisor()});
        }
    }

private:
    // The first reason in this order wins, so a run that reaches its target says so even if the
    // player dies at the same advance. The budget comes last and reads the wall clock only at each
    // 64th count: a budget used up at count 70 is noticed at 128.
    std::optional<ReplayStop::Why> due(std::uint64_t clock) {
        if (clock >= request_.target) {
            return ReplayStop::Why::target;
        }
        if ((request_.until & ReplayRun::death) != 0 && death_) {
            return ReplayStop::Why::death;
        }
        if ((request_.until & ReplayRun::name_entry) != 0 && name_) {
            return ReplayStop::Why::name_entry;
        }
        if ((request_.until & ReplayRun::tick) != 0 && tick_) {
            return ReplayStop::Why::tick;
        }
        if (sounds_.size() >= max_sounds) {
            return ReplayStop::Why::sounds;
        }
        if (request_.budget_ns != 0 && ++advances_ % budget_look_every == 0 &&
            steady::now() - started_ >= std::chrono::nanoseconds(request_.budget_ns)) {
            return ReplayStop::Why::budget;
        }
        return std::nullopt;
    }

    // Sends the state at this advance. Sounds go out and are cleared only with a `stopped` packet;
    // a snapshot leaves them in the list for the next stop.
    void report(const Machine& machine, std::uint32_t kind, std::uint32_t why, int fd = -1,
                pid_t pid = 0) {
        WireStop stop;
        stop.kind = kind;
        stop.why = why;
        stop.clock = machine.clock();
        stop.previous_clock = previous_clock_;
        stop.page = machine.video().bytes();
        stop.cursor = machine.cursor_position();
        stop.cursor_visible = machine.cursor_visible();
        stop.game = view_;
        stop.speaker_sounding = machine.speaker_sounding();
        stop.timer_divisor = machine.timer_divisor();
        stop.pid = pid;
        if (kind == WireStop::stopped) {
            stop.sound_count = static_cast<std::uint32_t>(sounds_.size());
            std::copy(sounds_.begin(), sounds_.end(), stop.sounds.begin());
            sounds_.clear();
        }
        if (!send_packet(socket_, &stop, sizeof stop, fd)) {
            _exit(0);
        }
    }

    // A paused copy of this process, kept where it stands; the viewer learns its socket.
    void take_snapshot(Machine& machine) {
        // The new process stands still as the snapshot and the old one goes on. The snapshot waits
        // on pair[1], while pair[0] travels to the viewer. Each side has to close the ends it does
        // not use: if another process still held the viewer's end, the snapshot would not see it
        // close and would wait forever.
        int pair[2];
        if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) {
            request_.snapshot_at = UINT64_MAX;  // none this time; the run goes on
            return;
        }
        const pid_t pid = ::fork();
        if (pid == 0) {
            close(socket_);
            close(pair[0]);
            socket_ = pair[1];
            request_ = WireRequest{};
            request_.target = 0;
            sounds_.clear();  // the engine that goes on tells them
            serve();          // returns only in a copy resumed from it
            // For a copy that plays on from here the events of this advance are past, as after a
            // stop, so a run to the next death looks further.
            death_ = false;
            name_ = false;
            tick_ = false;
            return;
        }
        close(pair[1]);
        if (pid < 0) {
            close(pair[0]);
            // Without this the loop in clock_advanced() would find the same snapshot due again at
            // once and the game would not get on.
            request_.snapshot_at = UINT64_MAX;
            return;
        }
        report(machine, WireStop::snapshot, 0, pair[0], pid);
        // The packet holds its own reference to the socket, so closing this one does not end the
        // snapshot.
        close(pair[0]);
        // The viewer answers a snapshot with a new run request that names the next snapshot clock.
        // The event flags stay set here, because due() has yet to look at this advance.
        serve();
    }

    // A copy of this process that becomes the one that runs. True in the copy.
    bool fork_copy() {
        int pair[2];
        WireStop answer;
        // An answer goes out even when no copy could be made, since the viewer is blocked waiting
        // for one. It then comes without a descriptor, which resume() takes as the failure.
        answer.kind = WireStop::forked;
        if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) {
            (void)send_packet(socket_, &answer, sizeof answer);
            return false;
        }
        const pid_t pid = ::fork();
        if (pid == 0) {
            close(socket_);
            close(pair[0]);
            socket_ = pair[1];
            return true;
        }
        close(pair[1]);
        answer.pid = pid;
        const bool sent = pid > 0 && send_packet(socket_, &answer, sizeof answer, pair[0]);
        if (pid < 0) {
            (void)send_packet(socket_, &answer, sizeof answer);
        }
        close(pair[0]);
        if (!sent && pid > 0) {
            _exit(0);
        }
        return false;
    }

    // Cuts the text into packets: 70000 bytes go as 32768, 32768 and 4464. An empty text sends
    // none, and receive_text(), told to expect 0 bytes, waits for none.
    void send_text(const std::string& text) {
        for (std::size_t at = 0; at < text.size(); at += dump_piece) {
            const std::size_t size = std::min(dump_piece, text.size() - at);
            if (!send_packet(socket_, text.data() + at, size)) {
                _exit(0);
            }
        }
    }

    // The length goes first in a packet of its own, so the viewer knows how many bytes to collect;
    // a game without a dump function sends 0.
    void send_dump() {
        const std::string text = game_.dump ? game_.dump() : std::string();
        const std::uint64_t size = text.size();
        if (!send_packet(socket_, &size, sizeof size)) {
            _exit(0);
        }
        send_text(text);
    }

    int socket_;
    const std::vector<ReplayKey>& keys_;
    ReplayGame& game_;
    std::size_t next_key_ = 0;
    std::vector<std::uint8_t> live_;
    WireRequest request_;
    steady::time_point started_;
    std::uint64_t advances_ = 0;
    std::uint64_t previous_clock_ = 0;
    GameView view_;
    bool was_dead_ = false;
    LiveStatus::Prompt was_prompt_ = LiveStatus::Prompt::none;
    bool death_ = false;
    bool name_ = false;
    bool tick_ = false;
    std::vector<ReplayStop::Sound> sounds_;
    bool quitting_ = false;
};

// The rest of a packet too big for the buffer would be discarded, so the buffer must be no smaller
// than dump_piece, the largest piece send_text() makes.
std::string receive_text(int socket, std::size_t size) {
    std::string text;
    std::vector<char> piece(dump_piece);
    while (text.size() < size) {
        const ssize_t got = receive_packet(socket, piece.data(), piece.size());
        if (got < 0) {
            throw std::runtime_error("the replay engine ended unexpectedly");
        }
        text.append(piece.data(), static_cast<std::size_t>(got));
    }
    return text;
}

}  // namespace

// Forks the first process, which waits before the game begins and is listed as the start, at clock
// 0. It does not play itself: resume() forks it for each run from the beginning. interval_ is at
// least 1 because it is a divisor, and max_snapshots_ must not be 0, because thin() leaves at
// least one snapshot beside the start and would loop without end.
ReplayEngine::ReplayEngine(std::vector<ReplayKey> keys, ReplayGame game, Limits limits)
    : interval_(std::max<std::uint64_t>(limits.interval_units, 1)),
      max_snapshots_(std::max<std::size_t>(limits.max_snapshots, 2)) {
    keys_end_ = keys.empty() ? 0 : keys.back().clock;
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) {
        throw std::runtime_error(std::string("no socket for the replay engine: ") +
                                 std::strerror(errno));
    }
    const pid_t pid = ::fork();
    if (pid < 0) {
        close(pair[0]);
        close(pair[1]);
        throw std::runtime_error(std::string("no process for the replay engine: ") +
                                 std::strerror(errno));
    }
    if (pid == 0) {
        // The engine's processes reap nothing: the snapshots they fork end by themselves.
        std::signal(SIGCHLD, SIG_IGN);
        std::signal(SIGINT, SIG_IGN);  // the viewer decides when the game ends
        close(pair[0]);
        // `side` refers to this constructor's own parameters. They stay alive in the child and its
        // copies, because run_game() does not return and so the constructor is never left there.
        EngineSide side(pair[1], keys, game);
        side.serve();
        side.run_game();
    }
    close(pair[1]);
    snapshots_.push_back(Snapshot{0, pair[0], pid, true});
}

// Closes the sockets before waiting, because the first process ends only when its socket closes.
// It is also the only one forked by the viewer itself; the others descend from it, so waitpid()
// could not collect them.
ReplayEngine::~ReplayEngine() {
    if (active_ >= 0) {
        close(active_);
    }
    pid_t first = 0;
    for (const Snapshot& snapshot : snapshots_) {
        close(snapshot.socket);
        if (snapshot.start) {
            first = snapshot.pid;
        }
    }
    if (first > 0) {
        (void)waitpid(first, nullptr, 0);
    }
}

// Makes a fork of the snapshot the active engine. The snapshot stays where it stands and can be
// resumed again. The engine that ran is closed only once the new one has answered, so a failure
// leaves it in place.
void ReplayEngine::resume(const Snapshot& snapshot) {
    WireRequest request;
    request.command = WireRequest::fork;
    if (!send_packet(snapshot.socket, &request, sizeof request)) {
        throw std::runtime_error("a snapshot of the replay ended unexpectedly");
    }
    WireStop answer;
    int fd = -1;
    if (receive_packet(snapshot.socket, &answer, sizeof answer, &fd) !=
            static_cast<ssize_t>(sizeof answer) ||
        fd < 0) {
        throw std::runtime_error("a snapshot of the replay could not be resumed");
    }
    if (active_ >= 0) {
        close(active_);  // the engine that ran ends
    }
    active_ = fd;
    active_pid_ = answer.pid;
    // A copy of the start has not reached an advance yet, so run() and seek() take its position as
    // 0. Page and game view stay blank until the next stop fills them.
    started_ = !snapshot.start;
    stop_ = ReplayStop{};
    stop_.clock = snapshot.clock;
}

// Finds the first slot of interval_ units after `after` that holds no snapshot. With an interval
// of 100, snapshots at 105 and 210 and `after` at 50, slots 1 and 2 are taken and the answer is
// 300. A snapshot lands on the first advance at or past the clock asked for, hence the test of a
// whole slot and not of one clock.
std::uint64_t ReplayEngine::next_snapshot_clock(std::uint64_t after) const {
    for (std::uint64_t slot = after / interval_ + 1;; ++slot) {
        const std::uint64_t first = slot * interval_;
        const auto found = std::lower_bound(
            snapshots_.begin(), snapshots_.end(), first,
            [](const Snapshot& s, std::uint64_t clock) { return s.clock < clock; });
        if (found == snapshots_.end() || found->clock >= first + interval_ || found->start) {
            return first;
        }
    }
}

// Takes over the socket. The search begins after the start, which has to stay at the front for
// run(), seek() and finish(); the others stay sorted by clock, as the binary search in
// next_snapshot_clock() needs.
void ReplayEngine::keep(std::uint64_t clock, int socket, pid_t pid) {
    const auto place =
        std::upper_bound(snapshots_.begin() + 1, snapshots_.end(), clock,
                         [](std::uint64_t c, const Snapshot& s) { return c < s.clock; });
    snapshots_.insert(place, Snapshot{clock, socket, pid, false});
    thin();
}

// Doubles the interval until the snapshots fit, keeping the earliest of each wider slot and always
// the start. With a limit of 4, an interval of 100 and snapshots at 100, 205, 301, 400 and 503,
// the interval becomes 200, the slots are 0, 1, 1, 2 and 2, and 100, 205 and 400 remain.
void ReplayEngine::thin() {
    while (snapshots_.size() - 1 > max_snapshots_) {
        interval_ *= 2;
        std::vector<Snapshot> kept{snapshots_.front()};
        for (std::size_t i = 1; i < snapshots_.size(); ++i) {
            const Snapshot& snapshot = snapshots_[i];
            const bool same_slot =
                kept.size() > 1 && kept.back().clock / interval_ == snapshot.clock / interval_;
            if (same_slot) {
                close(snapshot.socket);  // it ends when it sees its socket close
            } else {
                kept.push_back(snapshot);
            }
        }
        snapshots_ = std::move(kept);
    }
}

// Plays until a stop that concerns the caller. A snapshot or a full list of sounds also halts the
// engine, but is absorbed here and the request sent again, without the live keys and with what is
// left of the budget. The result refers to stop_, which the next run or seek overwrites.
const ReplayStop& ReplayEngine::run(const ReplayRun& request) {
    if (active_ < 0) {
        resume(snapshots_.front());
    }
    WireRequest wire;
    wire.command = WireRequest::run;
    wire.target = request.target;
    wire.until = request.until;
    wire.budget_ns = request.budget_ns;
    wire.key_count = static_cast<std::uint32_t>(std::min(request.live_keys.size(), max_live_keys));
    std::copy_n(request.live_keys.begin(), wire.key_count, wire.keys.begin());
    const auto began = steady::now();
    stop_.sounds.clear();
    for (;;) {
        // Worked out anew for each leg: the snapshot just kept fills a slot, and thin() may have
        // widened the interval.
        wire.snapshot_at = next_snapshot_clock(started_ ? stop_.clock : 0);
        if (!send_packet(active_, &wire, sizeof wire)) {
            throw std::runtime_error("the replay engine ended unexpectedly");
        }
        WireStop answer;
        int fd = -1;
        if (receive_packet(active_, &answer, sizeof answer, &fd) !=
            static_cast<ssize_t>(sizeof answer)) {
            throw std::runtime_error("the replay engine ended unexpectedly");
        }
        started_ = true;
        stop_.clock = answer.clock;
        if (answer.kind == WireStop::snapshot ||
            answer.why == static_cast<std::uint32_t>(ReplayStop::Why::sounds)) {
            if (fd >= 0) {
                keep(answer.clock, fd, answer.pid);
            }
            // The sounds of a long run are of no use beyond a few: they are kept for runs
            // at the game's own pace, which last a display frame.
            if (stop_.sounds.size() < max_kept_sounds) {
                stop_.sounds.insert(stop_.sounds.end(), answer.sounds.begin(),
                                    answer.sounds.begin() + answer.sound_count);
            }
            wire.key_count = 0;  // delivered already
            if (request.budget_ns != 0) {
                const auto spent = static_cast<std::uint64_t>(
                    std::chrono::duration_cast<std::chrono::nanoseconds>(steady::now() - began)
                        .count());
                // 1 and not 0 once the time is used up, as 0 would mean no limit. With a budget of
                // 16 ms and 5 ms spent, the next leg gets 11 ms.
                wire.budget_ns = spent >= request.budget_ns ? 1 : request.budget_ns - spent;
            }
            continue;
        }
        if (fd >= 0) {
            close(fd);
        }
        if (answer.kind == WireStop::ended) {
            // The game ended by itself: what it said waits for finish().
            stop_.why = ReplayStop::Why::ended;
            ended_messages_ = receive_text(active_, answer.message_bytes);
            ended_status_ = answer.exit_status;
            // With active_ at -1, a later run() plays from the start again and a seek() from the
            // best snapshot.
            close(active_);
            active_ = -1;
            return stop_;
        }
        stop_.why = static_cast<ReplayStop::Why>(answer.why);
        stop_.page = answer.page;
        stop_.cursor = answer.cursor;
        stop_.cursor_visible = answer.cursor_visible;
        stop_.game = answer.game;
        stop_.speaker_sounding = answer.speaker_sounding;
        stop_.timer_divisor = answer.timer_divisor;
        stop_.sounds.insert(stop_.sounds.end(), answer.sounds.begin(),
                            answer.sounds.begin() + answer.sound_count);
        previous_clock_ = answer.previous_clock;
        return stop_;
    }
}

const ReplayStop& ReplayEngine::seek(std::uint64_t target, std::uint64_t budget_ns) {
    // A seek lands on the first advance at or past its target. Standing at 1004 with the advance
    // before at 990, a target of 1000 is reached already, while 980 means going back.
    if (active_ >= 0 && started_ && previous_clock_ < target && target <= stop_.clock) {
        stop_.why = ReplayStop::Why::target;
        stop_.sounds.clear();
        return stop_;  // it stands there already
    }
    const Snapshot* best = &snapshots_.front();
    // The list is in clock order, so the last match is the nearest one at or before the target;
    // with no match the start serves.
    for (const Snapshot& snapshot : snapshots_) {
        if (snapshot.clock <= target && !snapshot.start) {
            best = &snapshot;
        }
    }
    const std::uint64_t standing = started_ ? stop_.clock : 0;
    // Playing on is chosen when no snapshot lies between here and the target. Standing at 500 with
    // a target of 900, a snapshot at 700 is resumed, but with only one at 300 the active engine
    // goes on. A target behind the game has to resume a copy.
    const bool run_on =
        active_ >= 0 && standing < target && (best->start || standing >= best->clock);
    if (!run_on) {
        resume(*best);
    }
    ReplayRun request;
    request.target = target;
    request.budget_ns = budget_ns;
    for (;;) {
        const ReplayStop& stop = run(request);
        if (stop.why != ReplayStop::Why::sounds) {
            return stop;
        }
    }
}

// The active engine can answer because it waits in serve() whenever run() has returned from a
// stop. Without an active engine the text is empty.
std::string ReplayEngine::dump() {
    if (active_ < 0) {
        return "";
    }
    WireRequest request;
    request.command = WireRequest::dump;
    std::uint64_t size = 0;
    if (!send_packet(active_, &request, sizeof request) ||
        receive_packet(active_, &size, sizeof size) != static_cast<ssize_t>(sizeof size)) {
        throw std::runtime_error("the replay engine ended unexpectedly");
    }
    return receive_text(active_, size);
}

// A game that ended by itself during a run left its status and messages in run(), and these are
// handed over. Otherwise the engine is told to quit, and a copy of the start is made for this if
// none is active, so that there is an exit status in either case.
int ReplayEngine::finish(std::ostream& messages) {
    if (ended_status_) {
        messages << ended_messages_;
        return *ended_status_;
    }
    if (active_ < 0) {
        resume(snapshots_.front());
    }
    WireRequest request;
    request.command = WireRequest::quit;
    if (!send_packet(active_, &request, sizeof request)) {
        throw std::runtime_error("the replay engine ended unexpectedly");
    }
    for (;;) {
        WireStop answer;
        int fd = -1;
        if (receive_packet(active_, &answer, sizeof answer, &fd) !=
            static_cast<ssize_t>(sizeof answer)) {
            throw std::runtime_error("the replay engine ended unexpectedly");
        }
        if (fd >= 0) {
            close(fd);
        }
        if (answer.kind == WireStop::ended) {
            messages << receive_text(active_, answer.message_bytes);
            close(active_);
            active_ = -1;
            return answer.exit_status;
        }
    }
}

// Lists the snapshots in clock order without the start, which is no moment of a played game.
std::vector<ReplayEngine::SnapshotInfo> ReplayEngine::snapshots() const {
    std::vector<SnapshotInfo> list;
    for (const Snapshot& snapshot : snapshots_) {
        if (!snapshot.start) {
            list.push_back({snapshot.clock, snapshot.pid});
        }
    }
    return list;
}

// Unlike snapshots() this includes the first process, and the active engine comes last if there is
// one.
std::vector<pid_t> ReplayEngine::processes() const {
    std::vector<pid_t> list;
    for (const Snapshot& snapshot : snapshots_) {
        list.push_back(snapshot.pid);
    }
    if (active_ >= 0) {
        list.push_back(active_pid_);
    }
    return list;
}

}  // namespace zemvo
