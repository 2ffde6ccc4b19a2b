// SPDX-License-Identifier: GPL-2.0-or-later
// Where the game stands waiting for the player: the F10 pause, the title, the players
// prompt, "Ready", the name entry. The game says when each wait begins and ends to whoever
// listens (the session, which shows the player what the page alone does not say); the
// game's own state is not touched by it.
#pragma once

#include <cstdint>

namespace zemvo {

enum class KeyWait { pause, title, players, ready, name };

class KeyWaitListener {
public:
    virtual ~KeyWaitListener() = default;
    // The wait began with its prompt (or, for the name, its four slots) at these cells of
    // the page; a wait without one (the pause) gives length 0.
    virtual void wait_began(KeyWait wait, int row, int column, int length) = 0;
    virtual void wait_ended(KeyWait wait) = 0;
};

}  // namespace zemvo
