// SPDX-License-Identifier: GPL-2.0-or-later
// What a live front end shows besides the page: the state of the session that the 40 x 25
// page does not tell -- a pause looks like play, auto-fire has no sign -- and which prompt
// the game waits at, with its cells. The session keeps it; front ends only read it, and
// draw it outside the page (a title bar, a status line), never into it.
#pragma once

#include <string>

namespace zemvo {

struct LiveStatus {
    enum class Prompt { none, title, players, ready, name };

    bool paused = false;     // the F10 pause: the picture stands still until the next key
    bool auto_fire = false;  // F1: the shot fires by itself
    Prompt prompt = Prompt::none;
    int prompt_row = 0;  // where the prompt (for the name: its four slots) stands on the page
    int prompt_column = 0;
    int prompt_length = 0;
    bool muted = false;
    bool saves_off = false;  // the record cannot be written: no score will be kept

    bool operator==(const LiveStatus&) const = default;
};

// The status as a few words for a title bar or a status line, "" when there is nothing to
// say: "paused · auto-fire · muted · scores will not be saved".
inline std::string status_words(const LiveStatus& status) {
    std::string words;
    const auto add = [&words](const char* word) {
        words += words.empty() ? "" : " \u00b7 ";
        words += word;
    };
    if (status.paused) {
        add("paused");
    }
    if (status.auto_fire) {
        add("auto-fire");
    }
    if (status.muted) {
        add("muted");
    }
    if (status.saves_off) {
        add("scores will not be saved");
    }
    return words;
}

// What the player may type at a prompt, for a line outside the page; "" elsewhere.
inline const char* prompt_hint(LiveStatus::Prompt prompt) {
    switch (prompt) {
    case LiveStatus::Prompt::title:
    case LiveStatus::Prompt::ready:
        return "any key but Enter, Shift or Ctrl goes on";
    case LiveStatus::Prompt::players:
        return "1 or 2 players";
    case LiveStatus::Prompt::name:
        return "type four characters; Backspace deletes; any key but Enter, Shift or Ctrl "
               "confirms";
    case LiveStatus::Prompt::none:
        break;
    }
    return "";
}

}  // namespace zemvo
