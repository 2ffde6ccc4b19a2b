// SPDX-License-Identifier: GPL-2.0-or-later
// The score server's API, as the server answers it and its clients ask it: the paths, the
// query names, the JSON fields and the states of a submission, written once. The server
// (service.cpp), `zemvo --submit` (client/submit.cpp) and the page (web/submit.js, whose
// `API` block a test holds to `page_names`) all take them from here, so a renamed field
// cannot leave one of them asking for the old one.
#pragma once

#include <array>
#include <string_view>
#include <utility>

namespace zemvo::api {

// POST a recording's text here; GET recordings + "/" + ID its state, and + "/file" its text.
inline constexpr char recordings[] = "/api/recordings";
inline constexpr char file_suffix[] = "/file";
// GET: the verified table, `?limit=N&unit=US`.
inline constexpr char scores[] = "/api/scores";
inline constexpr char limit[] = "limit";
inline constexpr char unit[] = "unit";
// Where the server serves the browser build; a table entry's watch link opens a replay there.
inline constexpr char play[] = "/play/";

// The fields of the answers.
inline constexpr char error[] = "error";
inline constexpr char id[] = "id";
inline constexpr char state[] = "state";
inline constexpr char is_new[] = "new";
inline constexpr char url[] = "url";
inline constexpr char reason[] = "reason";
inline constexpr char games[] = "games";
inline constexpr char game[] = "game";
inline constexpr char player[] = "player";
inline constexpr char score[] = "score";
inline constexpr char name[] = "name";
inline constexpr char rank[] = "rank";
inline constexpr char file[] = "file";
inline constexpr char scores_field[] = "scores";

// A submission's states.
inline constexpr char queued[] = "queued";
inline constexpr char verified[] = "verified";

// What the page uses, by the names of its `API` block.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 17> page_names{{
    {"recordings", recordings},
    {"scores", scores},
    {"limit", limit},
    {"unit", unit},
    {"play", play},
    {"error", error},
    {"id", id},
    {"state", state},
    {"reason", reason},
    {"games", games},
    {"score", score},
    {"name", name},
    {"rank", rank},
    {"file", file},
    {"scoresField", scores_field},
    {"queued", queued},
    {"verified", verified},
}};

}  // namespace zemvo::api
