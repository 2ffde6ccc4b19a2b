// SPDX-License-Identifier: GPL-2.0-or-later
#include "frontends/window/event_wait.hpp"

#include <SDL_syswm.h>
#include <poll.h>

#include <cerrno>
#include <ctime>
#include <thread>

namespace zemvo {

EventWait::EventWait(SDL_Window* window) {
#if defined(SDL_VIDEO_DRIVER_X11)
    SDL_SysWMinfo info;
    // SDL reads the version to learn which layout of the structure the caller was compiled with,
    // so it must be set before the query.
    SDL_VERSION(&info.version);
    if (window != nullptr && SDL_GetWindowWMInfo(window, &info) == SDL_TRUE &&
        info.subsystem == SDL_SYSWM_X11 && info.info.x11.display != nullptr) {
        fd_ = ConnectionNumber(info.info.x11.display);
    }
#else
    (void)window;
#endif
}

bool EventWait::sleep(wall_clock::time_point wake) const {
    const auto left = wake - wall_clock::now();
    // A deadline already reached returns at once, without looking at the connection.
    if (left <= wall_clock::duration::zero()) {
        return false;
    }
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
    timespec timeout{};
    // tv_nsec must stay below a second: 1500000000 ns becomes 1 s and 500000000 ns.
    timeout.tv_sec = static_cast<time_t>(ns / 1000000000);
    timeout.tv_nsec = static_cast<long>(ns % 1000000000);
    pollfd connection{fd_, POLLIN, 0};
    const int ready = ppoll(&connection, 1, &timeout, nullptr);
    // An interrupted wait skips this branch with ready at -1, so the return below gives true; a
    // timeout leaves 0 and gives false.
    if (ready < 0 && errno != EINTR) {
        std::this_thread::sleep_until(wake);  // the connection is gone: the deadline alone
        return false;
    }
    return ready != 0;
}

}  // namespace zemvo
