// SPDX-License-Identifier: GPL-2.0-or-later
// Standard error sent to /dev/null for as long as a QuietStderr lives. The sound and display
// libraries under SDL have things to say on the way when there is no sound card or no display
// (eight lines of ALSA for a missing card); SDL hands back its reason, and the game says it
// once, in its own line.
#pragma once

namespace zemvo {

class QuietStderr {
public:
    QuietStderr();
    ~QuietStderr();  // standard error back where it was
    QuietStderr(const QuietStderr&) = delete;
    QuietStderr& operator=(const QuietStderr&) = delete;

private:
    int saved_ = -1;  // the real standard error while it is quiet; -1 when nothing was moved
};

}  // namespace zemvo
