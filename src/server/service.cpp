// SPDX-License-Identifier: GPL-2.0-or-later
#include "server/service.hpp"

#include <openssl/evp.h>

#include <charconv>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "server/address_group.hpp"
#include "server/api.hpp"
#include "server/text.hpp"

namespace zemvo::server {

namespace {

using json = nlohmann::json;

// An id is the first 24 of the 64 hex digits of a body's SHA-256, so 96 bits of it. submit() cuts
// ids to this length and is_id() accepts no other, so a change here turns every link to an id of
// the old length into a 404.
constexpr std::size_t id_digits = 24;
// The upper bound for limit in scores(), also quoted in its error text, so the check and the
// message cannot drift apart.
constexpr int most_rows = 100;
// The page shows a table for each of so many units at most (those with the most entries):
// a file may state any unit the game plays at, and each table costs a query.
constexpr int most_unit_tables = 8;
// 25 µs in nanoseconds. It is the unit scores() uses when the query names none, and the one page()
// puts first under its own heading.
constexpr std::uint64_t usual_unit_ns = 25'000;

// The table page runs no script and loads nothing but its own style sheet.
constexpr const char* page_policy =
    "default-src 'none'; style-src 'self'; img-src 'self'; base-uri 'none'; "
    "form-action 'none'; frame-ancestors 'none'";
// The browser build: its scripts and WebAssembly from here, its requests to here.
constexpr const char* game_policy =
    "default-src 'self'; script-src 'self' 'wasm-unsafe-eval'; style-src 'self'; "
    "img-src 'self' data: blob:; connect-src 'self'; media-src 'self' blob:; "
    "object-src 'none'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";
// The fallback that handle() adds to each response that has not set a policy itself: JSON, errors,
// metrics and recordings, none of which needs to load anything.
constexpr const char* data_policy = "default-src 'none'; frame-ancestors 'none'";

// Served at its own address because page_policy allows styles from 'self' only; the same rules in
// a style element inside the page would be blocked.
constexpr const char* style_sheet = R"(body{font-family:system-ui,sans-serif;margin:0 auto;
max-width:40rem;padding:1rem;line-height:1.4;background:#000;color:#ddd}
a{color:#5ff}h1,h2{color:#ff5}table{border-collapse:collapse;width:100%}
th,td{padding:.3rem .5rem;text-align:left;border-bottom:1px solid #333}
td.score{text-align:right;font-variant-numeric:tabular-nums}
.name{font-family:"DejaVu Sans Mono",monospace;white-space:pre;color:#fff}
p.note{font-size:.9rem;color:#aaa}
@media (max-width:30rem){body{padding:.5rem}th,td{padding:.25rem}}
)";

// Lower case hex, two digits a byte, so 64 characters. The case matters: submit() takes ids from
// this text and is_id() refuses upper case.
std::string sha256_hex(std::string_view body) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(body.data(), body.size(), digest, &length, EVP_sha256(), nullptr) != 1) {
        throw std::runtime_error("cannot take the SHA-256 of a body");
    }
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < length; ++i) {
        // The high half of the byte goes first, the usual order for hex: 0x3f becomes "3f".
        out += digits[digest[i] >> 4U];
        out += digits[digest[i] & 0xFU];
    }
    return out;
}

// handle() asks this before any lookup by id, so the store sees only 24 lower case hex digits from
// a path, and recording() can put the id into a header unescaped.
bool is_id(std::string_view text) {
    return text.size() == id_digits &&
           text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

// Header names compare without regard to case, and the first match wins. A missing header and an
// empty one both give "", which submit() takes as "not stated". The lengths must be compared
// first: std::equal reads as many characters of name as key has.
std::string header(const Request& request, std::string_view name) {
    for (const auto& [key, value] : request.headers) {
        if (key.size() == name.size() &&
            std::equal(key.begin(), key.end(), name.begin(), [](char a, char b) {
                // std::tolower is undefined for negative values other than EOF, and a plain char
                // above 0x7f may be negative, hence the cast.
                return std::tolower(static_cast<unsigned char>(a)) ==
                       std::tolower(static_cast<unsigned char>(b));
            })) {
            return value;
        }
    }
    return {};
}

std::string lower(std::string text) {
    for (char& c : text) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

// The length 4 is passed explicitly because the array has no terminator, and a zero byte inside a
// name must not cut it short. No name gives an empty text, not four blanks.
std::string name_text(const std::optional<std::array<std::uint8_t, 4>>& name) {
    if (!name) {
        return {};
    }
    return cp437_glyphs(std::string_view(reinterpret_cast<const char*>(name->data()), 4));
}

// Splits on '&' and then on the first '=', without percent-decoding. "limit=5&limit=7" leaves 7,
// as a later value replaces an earlier one; "limit" alone is stored with an empty value, so it
// counts as given and scores() refuses it instead of using the default.
std::map<std::string, std::string> query_values(std::string_view query) {
    std::map<std::string, std::string> values;
    while (!query.empty()) {
        const std::size_t amp = query.find('&');
        const std::string_view pair = query.substr(0, amp);
        const std::size_t eq = pair.find('=');
        values[std::string(pair.substr(0, eq))] =
            eq == std::string_view::npos ? std::string() : std::string(pair.substr(eq + 1));
        // With a trailing '&', amp + 1 equals the size, which substr allows: it returns an empty
        // view and the loop ends.
        query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    }
    return values;
}

// The whole text must be the number. from_chars skips no spaces and takes no '+', an empty text or
// an overflow sets error, and the test on end refuses "10x". Both bounds are inclusive.
std::optional<int> whole_number(const std::string& text, int low, int high) {
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < low || value > high) {
        return std::nullopt;
    }
    return value;
}

// The match is by exact extension, case included. An unknown one becomes application/octet-stream,
// and since handle() sends nosniff, a browser will not run such a file as a script: a new kind of
// file in the browser build needs its line in this table.
std::string content_type_of(const std::string& name) {
    const std::string extension = std::filesystem::path(name).extension().string();
    static const std::map<std::string, std::string> types{
        {".html", "text/html; charset=utf-8"},
        {".js", "text/javascript; charset=utf-8"},
        {".mjs", "text/javascript; charset=utf-8"},
        {".css", "text/css; charset=utf-8"},
        {".wasm", "application/wasm"},
        {".json", "application/json"},
        {".webmanifest", "application/manifest+json"},
        {".png", "image/png"},
        {".svg", "image/svg+xml"},
        {".ico", "image/x-icon"},
        {".txt", "text/plain; charset=utf-8"},
    };
    const auto found = types.find(extension);
    return found == types.end() ? "application/octet-stream" : found->second;
}

std::string recording_path(const std::string& id) {
    return std::string(api::recordings) + "/" + id;
}

std::string recording_file_path(const std::string& id) {
    return recording_path(id) + api::file_suffix;
}

// 25, 12.5: a whole number when it is one.
json unit_json(std::uint64_t unit_ns) {
    // 25000 gives the integer 25 and 12500 the double 12.5. Dividing as a double in both cases
    // would make the library write 25.0.
    if (unit_ns % 1000 == 0) {
        return unit_ns / 1000;
    }
    return static_cast<double>(unit_ns) / 1000.0;
}

// The rank comes from the caller, since a row does not know its place. The watch link carries the
// file's path as a query value without escaping, which works while ids are plain hex; page()
// builds the same link, so the two must change together.
json row_json(const TableRow& row, int rank) {
    return {{api::rank, rank},
            {api::score, row.score},
            {api::name, name_text(row.name)},
            {"name_hex", name_hex(row.name)},
            {"date", row.stated_date},
            {"unit_us", unit_json(row.unit_ns)},
            {api::id, row.id},
            {api::game, row.game},
            {api::player, row.player},
            {api::file, recording_file_path(row.id)},
            {"watch", std::string(api::play) + "index.html?replay=" + recording_file_path(row.id)}};
}

Response json_response(int status, const json& value) {
    Response response;
    response.status = status;
    response.content_type = "application/json";
    // Error texts can repeat bytes the client sent, such as its media type, and by default dump()
    // throws on invalid UTF-8. The replace handler writes U+FFFD in their place, so even a garbled
    // request gets its answer.
    response.body = value.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
    return response;
}

}  // namespace

// Reads the whole folder into memory once, so a file changed on disk later is not seen. An empty
// folder name leaves the map empty, and handle() then answers 404 for the browser build; a name
// that is not a folder throws here, before any request is served.
StaticFiles::StaticFiles(const std::string& folder) {
    if (folder.empty()) {
        return;
    }
    namespace fs = std::filesystem;
    const fs::path root(folder);
    if (!fs::is_directory(root)) {
        throw std::runtime_error("--web: \"" + folder + "\" is no folder");
    }
    for (const auto& item : fs::recursive_directory_iterator(root)) {
        if (!item.is_regular_file()) {
            continue;
        }
        // generic_string() writes '/' on each platform, so a key such as "assets/app.js" has the
        // form that handle() cuts out of a request's path.
        const std::string name = fs::relative(item.path(), root).generic_string();
        // node_modules is skipped at any depth, tests only at the top: "tests/a.js" is left out,
        // "lib/tests/a.js" is kept.
        if (name.find("node_modules") != std::string::npos || name.rfind("tests/", 0) == 0) {
            continue;
        }
        std::ifstream in(item.path(), std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        files_[name] = bytes.str();
    }
}

// Returns a pointer into the map, not a copy; null means there is no such name. The match is
// exact, so directory names and missing extensions find nothing.
const std::string* StaticFiles::find(const std::string& name) const {
    const auto found = files_.find(name);
    return found == files_.end() ? nullptr : &found->second;
}

Response error_response(int status, const std::string& message) {
    return json_response(status, {{api::error, message}});
}

Service::Service(Store& store, Metrics& metrics, const ServiceSettings& settings,
                 const StaticFiles& files)
    : store_(store),
      metrics_(metrics),
      settings_(settings),
      files_(files),
      limit_(settings.submissions_per_minute) {}

// Picks the answer by path, turns exceptions into 500 or 503, and adds the common headers last so
// that errors carry them too. HEAD is treated as GET and gets the same response, body included;
// nothing here strips it.
Response Service::handle(const Request& request) {
    Response response;
    try {
        std::string_view target = request.target;
        const std::size_t question = target.find('?');
        const std::string path(target.substr(0, question));
        const std::string query(question == std::string_view::npos ? std::string_view()
                                                                   : target.substr(question + 1));
        const bool get = request.method == "GET" || request.method == "HEAD";
        // Tested before the general method check because this is the one path that takes POST.
        // Below it, everything else may assume GET or HEAD.
        if (path == api::recordings) {
            response = request.method == "POST" ? submit(request)
                                                : error_response(405, "POST a recording here");
            // submit() itself never answers 405, so this status can only come from the wrong
            // method.
            if (response.status == 405) {
                response.headers.emplace_back("Allow", "POST");
            }
        } else if (!get) {
            response = error_response(405, "only GET and HEAD here");
            response.headers.emplace_back("Allow", "GET, HEAD");
        } else if (path == "/") {
            response = page();
        } else if (path == "/table.css") {
            response.content_type = "text/css; charset=utf-8";
            response.body = style_sheet;
        } else if (path == "/healthz") {
            const bool up = store_.healthy();
            response.status = up ? 200 : 503;
            response.body = up ? "ok\n" : "the database does not answer\n";
            if (!up) {
                response.headers.emplace_back("Retry-After", "5");
            }
        } else if (path == "/metrics") {
            response.content_type = "text/plain; version=0.0.4; charset=utf-8";
            // The process's own figures are shown even when the database does not answer.
            std::optional<std::int64_t> queue;
            std::optional<std::int64_t> differing;
            try {
                // Both values stay empty if this call throws. If only the second one does, the
                // queue length already read is still shown.
                queue = store_.queue_length();
                differing = store_.differing_count();
            } catch (const StoreUnavailable&) {
            }
            response.body = metrics_.text(queue, differing);
        } else if (path == api::scores) {
            response = scores(query);
        } else if (path.rfind(std::string(api::recordings) + "/", 0) == 0) {
            // sizeof a character array counts its closing NUL, which here makes up for the '/'
            // after the prefix. This holds only while api::recordings is an array; for a pointer,
            // sizeof would give the pointer's size.
            std::string_view rest = std::string_view(path).substr(sizeof api::recordings);
            const std::string_view suffix = api::file_suffix;
            const bool file =
                rest.size() > suffix.size() && rest.substr(rest.size() - suffix.size()) == suffix;
            // The comparison above is strictly greater, so a path of the suffix alone is not taken
            // as a file with an empty id; it stays whole and is_id() refuses it.
            if (file) {
                rest.remove_suffix(suffix.size());
            }
            response = is_id(rest) ? recording(std::string(rest), file)
                                   : error_response(404, "no such recording");
        } else if (path == "/play") {
            // The page's files are named relative to its folder.
            response.status = 301;
            response.body = std::string(api::play) + "\n";
            response.headers.emplace_back("Location", api::play);
        } else if (path.rfind(api::play, 0) == 0) {
            const std::size_t folder = std::string_view(api::play).size();
            std::string name =
                path.size() <= folder ? std::string("index.html") : path.substr(folder);
            // "/play/" has already become index.html; this does the same for deeper folders, so
            // "sub/" asks for "sub/index.html".
            if (!name.empty() && name.back() == '/') {
                name += "index.html";
            }
            // A search in memory only, so it may come before the checks on the name; the pointer
            // is used once they have all passed. The name is not percent-decoded.
            const std::string* bytes = files_.find(name);
            if (name.find("..") != std::string::npos || name.find('%') != std::string::npos ||
                name.find('\\') != std::string::npos) {
                // The files are looked up by name, so this could reach nothing else anyway;
                // a target that tries is told so.
                response = error_response(400, "a path outside the browser build");
            } else if (files_.empty()) {
                response = error_response(404, "this server has no browser build (--web)");
            } else if (bytes == nullptr) {
                response = error_response(404, "no such file");
            } else {
                response.content_type = content_type_of(name);
                response.body = *bytes;
                response.headers.emplace_back("Content-Security-Policy", game_policy);
            }
        } else {
            response = error_response(404, "nothing here");
        }
    } catch (const StoreFull& error) {
        // Handlers are tried in order, so the two store failures must stand before std::exception.
        // Both give 503, but a full database asks for a longer wait, 60 s against 5 s.
        response = error_response(503, "the database is full; try again later");
        response.headers.emplace_back("Retry-After", "60");
    } catch (const StoreUnavailable& error) {
        response = error_response(503, "the database is not answering; try again shortly");
        response.headers.emplace_back("Retry-After", "5");
    } catch (const std::exception& error) {
        // The client gets a fixed text; what the exception says is not passed on.
        response = error_response(500, "the server failed on this request");
    }
    // A browser enforces all policies it receives, so adding data_policy beside page_policy or
    // game_policy would block the page's own style sheet or scripts. The name is compared with its
    // case, so a branch that sets a policy must spell it exactly like this.
    bool has_policy = false;
    for (const auto& [key, value] : response.headers) {
        has_policy = has_policy || key == "Content-Security-Policy";
    }
    if (!has_policy) {
        response.headers.emplace_back("Content-Security-Policy", data_policy);
    }
    response.headers.emplace_back("X-Content-Type-Options", "nosniff");
    response.headers.emplace_back("Referrer-Policy", "no-referrer");
    return response;
}

// The checks run in order: headers, then the content, then the two bounds per client, and only
// then the hash and the store. A body refused for its headers or content never reaches the
// limiter. Each early return counts as either refused or limited, and the accepted counter moves
// only once the store has taken the recording.
Response Service::submit(const Request& request) {
    // The body is the recording itself, as text; anything that says it is something else is
    // refused before it is looked at.
    const std::string type = lower(header(request, "Content-Type"));
    // Drops parameters: "text/plain; charset=utf-8" becomes "text/plain". Without a ';' find gives
    // npos and the whole text stays. A request with no Content-Type passes.
    const std::string media = type.substr(0, type.find(';'));
    if (!media.empty() && media != "text/plain" && media != "application/octet-stream") {
        ++metrics_.submissions_refused;
        return error_response(415, "send the recording as text/plain, not " + media);
    }
    // Nothing here decompresses: the check, the digest and the stored body all use the bytes as
    // they arrived.
    const std::string encoding = lower(header(request, "Content-Encoding"));
    if (!encoding.empty() && encoding != "identity") {
        ++metrics_.submissions_refused;
        return error_response(415, "send the recording uncompressed");
    }
    Stated stated;
    try {
        stated = check_submission(request.body, settings_.limits);
    } catch (const Refusal& refusal) {
        ++metrics_.submissions_refused;
        // A Refusal carries only its text, so the size is compared again to tell 413, too large,
        // from 400, any other fault in the file.
        const bool too_big = request.body.size() > settings_.limits.max_bytes;
        return error_response(too_big ? 413 : 400, std::string("zemvo-server: ") + refusal.what());
    }
    // Every bound per client counts an IPv6 client by its /64.
    const std::string client = address_group(request.address);
    // Zero lets the submission through; a positive value is the number of seconds, given both in
    // the message and in Retry-After.
    if (const int wait = limit_.seconds_to_wait(client); wait > 0) {
        ++metrics_.submissions_limited;
        Response response =
            error_response(429, "too many submissions from this address; try again in " +
                                    std::to_string(wait) + " s");
        response.headers.emplace_back("Retry-After", std::to_string(wait));
        return response;
    }
    // The queue takes each client's recordings in turn (see Store::claim_next), so a client
    // with many queued delays only itself; this bound keeps its share of the queue finite.
    if (settings_.max_queued_per_address > 0 &&
        store_.queued_from(client) >= settings_.max_queued_per_address) {
        // With a bound of 20, a client with 19 waiting may add one more, and with 20 it is
        // refused. A bound of 0 turns the check off and saves its query.
        ++metrics_.submissions_limited;
        constexpr int wait = 30;
        Response response = error_response(
            429, "too many recordings from this address wait for their replay; try again in " +
                     std::to_string(wait) + " s");
        response.headers.emplace_back("Retry-After", std::to_string(wait));
        return response;
    }
    NewRecording recording;
    // Taken over the exact bytes, so the same file sent twice has the same digest and id, while
    // one changed byte gives another id.
    recording.digest = sha256_hex(request.body);
    recording.id = recording.digest.substr(0, id_digits);
    recording.body = request.body;
    recording.stated = stated;
    // Must be the grouped address, not request.address: queued_from() above is asked with this
    // same value, and the bound would not count recordings stored under another.
    recording.source = client;
    const Submitted submitted = store_.submit(recording);
    // Counts known recordings as well, so new ones are accepted less known.
    ++metrics_.submissions_accepted;
    if (!submitted.is_new) {
        ++metrics_.submissions_known;
    }
    // Called only after the store has the recording, so whoever is woken can find it. A known one
    // adds no work, and wake_ may be unset.
    if (submitted.is_new && wake_) {
        wake_();
    }
    // 202 for a new recording, as its replay is still to come; 200 for one the store already had.
    // Id and state are those the store returned, not the ones worked out above.
    Response response =
        json_response(submitted.is_new ? 202 : 200, {{api::id, submitted.id},
                                                     {api::state, submitted.state},
                                                     {api::is_new, submitted.is_new},
                                                     {api::url, recording_path(submitted.id)}});
    response.headers.emplace_back("Location", recording_path(submitted.id));
    return response;
}

Response Service::recording(const std::string& id, bool file) {
    if (file) {
        const auto body = store_.recording_file(id);
        if (!body) {
            return error_response(404, "no such recording");
        }
        Response response;
        response.body = *body;
        // The id stands inside a quoted string unescaped. That relies on handle() having passed it
        // through is_id(), so a new caller must check it as well.
        response.headers.emplace_back("Content-Disposition",
                                      "inline; filename=\"zemvo-" + id + ".txt\"");
        return response;
    }
    const auto info = store_.recording(id);
    if (!info) {
        return error_response(404, "no such recording");
    }
    // Made an array explicitly: a default json value is null, and a recording without results must
    // show [] instead.
    json games = json::array();
    for (const GameResult& result : info->results) {
        games.push_back({{api::game, result.game},
                         {api::player, result.player},
                         {api::score, result.score},
                         {api::name, name_text(result.name)},
                         {"name_hex", name_hex(result.name)}});
    }
    // The outer braces of pairs make a JSON object. An empty verified_by is written as null, so a
    // client can tell "by nobody yet" from a name.
    json answer{{api::id, info->id},
                {api::state, info->state},
                {api::reason, info->reason},
                {"removed", info->removed},
                {"unit_us", unit_json(info->unit_ns)},
                {"stated_date", info->stated_date},
                {"submitted_at", info->submitted_at},
                {"verified_at", info->verified_at},
                {"verified_by", info->verified_by.empty() ? json() : json(info->verified_by)},
                {api::games, games}};
    if (!info->copy_of.empty()) {
        // Stored before a game had an identity: another file of a game stored before it.
        // Its link stays, and says where the game's entry is.
        answer["copy_of"] = info->copy_of;
        answer["entry"] = recording_path(info->copy_of);
    }
    // The key is left out altogether when there is no second result, instead of being sent with
    // empty fields.
    if (!info->reverified.state.empty()) {
        answer["reverified"] = {{"result", info->reverified.state},
                                {"note", info->reverified.note},
                                {"by", info->reverified.by},
                                {"at", info->reverified.at}};
    }
    return json_response(200, answer);
}

// Absent values fall back to 10 rows and 25 µs, but a value that is present and wrong, even an
// empty one, is a 400 and never quietly replaced by the default.
Response Service::scores(const std::string& query) {
    const auto values = query_values(query);
    int limit = 10;
    std::uint64_t unit = usual_unit_ns;
    if (const auto found = values.find(api::limit); found != values.end()) {
        const auto value = whole_number(found->second, 1, most_rows);
        if (!value) {
            return error_response(
                400, "limit wants a whole number from 1 to " + std::to_string(most_rows));
        }
        limit = *value;
    }
    if (const auto found = values.find(api::unit); found != values.end()) {
        const auto value = unit_ns_of(found->second);
        if (!value) {
            return error_response(400,
                                  "unit wants a delay unit the game plays at, in microseconds "
                                  "with up to three decimals (25, 12.5)");
        }
        unit = *value;
    }
    json rows = json::array();
    // The rank is the position in the order the store returns, counted from 1; equal scores get
    // different ranks.
    int rank = 0;
    for (const TableRow& row : store_.scores(unit, limit)) {
        rows.push_back(row_json(row, ++rank));
    }
    Response response =
        json_response(200, {{"unit_us", unit_json(unit)}, {api::scores_field, rows}});
    // no-cache lets a cache keep the answer but makes it ask again before using it, so an old
    // table is not shown as the current one.
    response.headers.emplace_back("Cache-Control", "no-cache");
    return response;
}

// Runs one query for the units and one more for each, so nine at most with eight tables.
Response Service::page() {
    // The units with the most entries, shown the usual speed first, then from the fastest.
    std::vector<std::uint64_t> units = store_.units(most_unit_tables);
    // If exactly one of the two is the usual unit, it goes first; otherwise the smaller does.
    // 50000, 25000, 12500 becomes 25000, 12500, 50000.
    std::sort(units.begin(), units.end(), [](std::uint64_t a, std::uint64_t b) {
        return (a == usual_unit_ns) != (b == usual_unit_ns) ? a == usual_unit_ns : a < b;
    });
    std::ostringstream html;
    html << "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">\n"
            "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
            "<title>Zemvo: the global table</title>\n"
            "<link rel=\"stylesheet\" href=\"/table.css\"></head><body>\n"
            "<h1>Zemvo: the global table</h1>\n"
            "<p>Every score here was made by replaying the keys of a whole recorded game on "
            "this server: the replay, not the player, says what the score is. That proves "
            "these keys make this score. It does not prove that a person played them live: "
            "keys can be written by a program, and the stated date and speed are the "
            "file's word alone.</p>\n"
            "<p><a href=\"/play/\">Play in the browser</a></p>\n";
    if (units.empty()) {
        html << "<p class=\"note\">No verified games yet.</p>\n";
    }
    for (const std::uint64_t unit : units) {
        // Ten rows, the same number as in the JSON link at the foot of the page, which calls it
        // the same table.
        const auto rows = store_.scores(unit, 10);
        if (rows.empty()) {
            continue;  // its last entry went between the two queries
        }
        html << "<h2>"
             << (unit == usual_unit_ns ? std::string("Played at the usual speed")
                                       : "Played at " + unit_us_text(unit) + " µs a unit")
             << "</h2>\n";
        html << "<table><thead><tr><th>#</th><th>Score</th><th>Name</th><th>Date</th>"
                "<th></th></tr></thead><tbody>\n";
        int rank = 0;
        for (const TableRow& row : rows) {
            const std::string watch =
                std::string(api::play) + "index.html?replay=" + recording_file_path(row.id);
            // Name and date come from the submitted file, so both are escaped. substr(0, 10) turns
            // "2024-05-01T12:00" into "2024-05-01" and leaves a shorter or empty text as it is.
            html << "<tr><td>" << ++rank << "</td><td class=\"score\">" << row.score
                 << "</td><td class=\"name\">" << html_escape(name_text(row.name)) << "</td><td>"
                 << html_escape(row.stated_date.substr(0, 10)) << "</td><td><a href=\""
                 << html_escape(watch) << "\">watch</a></td></tr>\n";
        }
        html << "</tbody></table>\n";
    }
    html << "<p class=\"note\">The same table as JSON: <a href=\"/api/scores?limit=10&amp;unit=25"
            "\">/api/scores</a>.</p>\n</body></html>\n";
    Response response;
    response.content_type = "text/html; charset=utf-8";
    response.body = html.str();
    // Has to be set here: otherwise handle() would add data_policy, under which the browser
    // refuses /table.css.
    response.headers.emplace_back("Content-Security-Policy", page_policy);
    response.headers.emplace_back("Cache-Control", "no-cache");
    return response;
}

}  // namespace zemvo::server
