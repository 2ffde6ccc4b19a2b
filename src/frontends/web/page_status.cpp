// SPDX-License-Identifier: GPL-2.0-or-later
#include "frontends/web/page_status.hpp"

#include <nlohmann/json.hpp>

namespace zemvo {

namespace {

// The page's names of the prompts (web/page.js reads them).
const char* prompt_name(LiveStatus::Prompt prompt) {
    // There is no default case, so none and any value outside the enumerators both fall through to
    // "none".
    switch (prompt) {
    case LiveStatus::Prompt::title:
        return "title";
    case LiveStatus::Prompt::players:
        return "players";
    case LiveStatus::Prompt::ready:
        return "ready";
    case LiveStatus::Prompt::name:
        return "name";
    case LiveStatus::Prompt::none:
        break;
    }
    return "none";
}

}  // namespace

// Maps the status field by field, taking the words and the hint from the shared functions at the
// moment of the call. The members come out in the order listed, since ordered_json keeps insertion
// order where plain json would sort them by key.
std::string status_json(const LiveStatus& status) {
    const nlohmann::ordered_json json = {
        {"paused", status.paused},
        {"auto_fire", status.auto_fire},
        {"muted", status.muted},
        {"saves_off", status.saves_off},
        {"prompt", prompt_name(status.prompt)},
        {"row", status.prompt_row},
        {"column", status.prompt_column},
        {"length", status.prompt_length},
        {"words", status_words(status)},
        {"hint", prompt_hint(status.prompt)},
    };
    // With no arguments dump writes everything on one line, and throws if a string is not valid
    // UTF-8.
    return json.dump();
}

std::string progress_json(std::uint16_t score, int lives, int player) {
    return nlohmann::ordered_json{{"score", score}, {"lives", lives}, {"player", player}}.dump();
}

}  // namespace zemvo
