// SPDX-License-Identifier: GPL-2.0-or-later
// Sleeping until the window's next event or a deadline, whichever comes first, without
// waking on a timer in between. SDL's own wait looks at its queues on the way in and out of
// every sleep and counts in whole milliseconds; on X11 the front end waits instead on the
// display connection itself, to the nanosecond, and pumps SDL's events only when the
// display has sent something.
#pragma once

#include <SDL.h>

#include <chrono>

namespace zemvo {

class EventWait {
public:
    using wall_clock = std::chrono::steady_clock;

    // The window's display connection, when SDL plays on X11 (else the waits are SDL's).
    explicit EventWait(SDL_Window* window);

    // Whether the wait can sleep on the display connection (false: use SDL_WaitEventTimeout).
    bool on_display() const { return fd_ >= 0; }

    // Sleeps until the display connection has something to read or `wake` comes; true when
    // the connection woke it (or a signal did: the caller looks at both then). Only for
    // on_display(), and only with SDL's queues pumped since the program last talked to X,
    // or what X sent meanwhile may wait in them until the deadline.
    bool sleep(wall_clock::time_point wake) const;

private:
    int fd_ = -1;
};

}  // namespace zemvo
