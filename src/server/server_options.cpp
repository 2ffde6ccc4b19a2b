// SPDX-License-Identifier: GPL-2.0-or-later
#include "server/server_options.hpp"

#include <charconv>
#include <cstdlib>
#include <sstream>

#include "options/config_file.hpp"
#include "options/help_text.hpp"
#include "recording/input_file.hpp"

namespace zemvo::server {

namespace {

using Option = options::Option<ServerOptions>;
using Given = options::Argument;

// Takes the text only if from_chars uses all of it: "80x" leaves the x over, "" and " 80" hold no
// number at their start, and a value too large for Number comes back as an error. The type matters
// as much as the bounds, since it decides what can be parsed before low and high, both inclusive,
// are applied.
template <typename Number>
Number number(const std::string& key, const std::string& text, Number low, Number high) {
    Number value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < low || value > high) {
        throw ServerUsageError(key + " wants a number from " + std::to_string(low) + " to " +
                               std::to_string(high) + ", not \"" + text + "\"");
    }
    return value;
}

// Splits at the last colon, because an IPv6 address has colons of its own: "[::1]:8080" gives the
// address "[::1]", stored as "::1" once its brackets are off, and the port 8080. A value with no
// colon, or with nothing before it, is refused here; an empty port is refused by number(). Port 0
// is accepted.
void set_listen(ServerOptions& options, const std::string& key, const std::string& value) {
    const std::size_t colon = value.rfind(':');
    if (colon == std::string::npos || colon == 0) {
        throw ServerUsageError(key + " wants ADDRESS:PORT, not \"" + value + "\"");
    }
    std::string address = value.substr(0, colon);
    if (address.size() > 2 && address.front() == '[' && address.back() == ']') {
        address = address.substr(1, address.size() - 2);
    }
    options.listen_address = address;
    options.listen_port = number<unsigned short>(key, value.substr(colon + 1), 0, 65535);
}

// Goes through a stream rather than std::to_string, which would write a floating-point 10 as
// "10.000000" where the stream writes "10". The result is wrapped in an optional because the
// .shown functions may also have nothing to show.
template <typename Number>
std::optional<std::string> text_of(Number value) {
    std::ostringstream text;
    text << value;
    return text.str();
}

// Turns an empty setting into no value, so that .shown can tell "not set" from a text to print.
// Entries for which an empty text is itself worth showing, such as why, wrap the string directly
// instead.
std::optional<std::string> unless_empty(const std::string& text) {
    return text.empty() ? std::nullopt : std::optional(text);
}

// The group headings are shared constants, so the entries of a group cannot drift apart in
// spelling.
const char* const serving = "Serving";
const char* const verifying = "Verifying";
const char* const limits = "Limits";
const char* const running = "Running";

// Every option of the server. A new one is one entry: its name (the config file's key too),
// what it takes, a few words, its group, whether the file may give it, and how it is set
// and shown.
std::vector<Option> make_table() {
    using O = const ServerOptions&;
    using S = ServerOptions&;
    // Designated initializers must follow the order in which Option declares its fields, so a new
    // entry keeps the order used here: name, value, help, group, config_key, set, shown, unset,
    // aliases. An entry without .value is a flag, and read_config relies on that to accept true or
    // false for it. One without .config_key, such as remove or help, is not offered to the config
    // file.
    std::vector<Option> table{
        {.name = "listen",
         .value = "ADDR:PORT",
         .help = "where to answer HTTP",
         .group = serving,
         .config_key = true,
         .set = [](S o, Given& g) { set_listen(o, g.option(), g.value()); },
         .shown =
             [](O o) {
                 return std::optional(o.listen_address + ":" + std::to_string(o.listen_port));
             }},
        {.name = "db",
         .value = "sqlite:PATH|postgresql://...",
         .help = "the database: an SQLite file, or a PostgreSQL database shared by several "
                 "processes",
         .group = serving,
         .config_key = true,
         .set =
             [](S o, Given& g) {
                 const std::string& value = g.value();
                 if (value.rfind("sqlite:", 0) != 0 && value.rfind("postgresql://", 0) != 0 &&
                     value.rfind("postgres://", 0) != 0) {
                     throw ServerUsageError(g.option() +
                                            " wants sqlite:PATH or postgresql://..., not \"" +
                                            value + "\"");
                 }
                 o.db = value;
             },
         .shown = [](O o) { return unless_empty(o.db); },
         .unset = "sqlite:$XDG_DATA_HOME/zemvo-server/scores.sqlite"},
        {.name = "web",
         .value = "FOLDER",
         .help = "the browser build of the game, served under /play/",
         .group = serving,
         .config_key = true,
         .set = [](S o, Given& g) { o.web = g.value(); },
         .shown = [](O o) { return unless_empty(o.web); }},
        {.name = "threads",
         .value = "N",
         .help = "threads answering requests",
         .group = serving,
         .config_key = true,
         .set = [](S o, Given& g) { o.threads = number(g.option(), g.value(), 1, 256); },
         .shown = [](O o) { return text_of(o.threads); }},
        {.name = "trusted-proxy",
         .value = "ADDR",
         .help = "a reverse proxy at ADDR names the client in X-Real-IP",
         .group = serving,
         .config_key = true,
         .set = [](S o, Given& g) { o.trusted_proxy = g.value(); },
         .shown = [](O o) { return unless_empty(o.trusted_proxy); }},
        {.name = "workers",
         .value = "N",
         .help = "verification workers in this process",
         .group = verifying,
         .config_key = true,
         .set = [](S o, Given& g) { o.workers = number(g.option(), g.value(), 0, 256); },
         .shown = [](O o) { return text_of(o.workers); }},
        {.name = "workers-only",
         .help = "verify queued games and answer nothing (PostgreSQL only)",
         .group = verifying,
         .config_key = true,
         .set = [](S o, Given&) { o.workers_only = true; }},
        {.name = "submissions-per-minute",
         .value = "N",
         .help = "per client address (0: no limit)",
         .group = limits,
         .config_key = true,
         .set =
             [](S o, Given& g) {
                 // The bounds are plain int literals, so Number is deduced as int. 0 has to stay
                 // in the range because it means no limit.
                 o.submissions_per_minute = number(g.option(), g.value(), 0, 1'000'000);
             },
         .shown = [](O o) { return text_of(o.submissions_per_minute); }},
        {.name = "max-body-mib",
         .value = "N",
         .help = "the largest recording taken, in MiB",
         .group = limits,
         .config_key = true,
         .set =
             [](S o, Given& g) {
                 // The type is spelled out because the literals alone would make number() parse an
                 // int. The upper bound of 1024 MiB is 1 GiB.
                 o.max_body_mib = number<std::size_t>(g.option(), g.value(), 1, 1024);
             },
         .shown = [](O o) { return text_of(o.max_body_mib); }},
        {.name = "max-header-bytes",
         .value = "N",
         .help = "the largest request header",
         .group = limits,
         .config_key = true,
         .set =
             [](S o, Given& g) {
                 // From 1 KiB to 1 MiB: 1 << 20 is 1,048,576 bytes.
                 o.max_header_bytes = number<std::size_t>(g.option(), g.value(), 1024, 1 << 20);
             },
         .shown = [](O o) { return text_of(o.max_header_bytes); }},
        {.name = "request-seconds",
         .value = "N",
         .help = "the time a client has to send a whole request",
         .group = limits,
         .config_key = true,
         .set = [](S o, Given& g) { o.request_seconds = number(g.option(), g.value(), 1, 3600); },
         .shown = [](O o) { return text_of(o.request_seconds); }},
        {.name = "max-connections",
         .value = "N",
         .help = "open connections in all (default: as many as the file limit leaves room "
                 "for, at most 10000)",
         .group = limits,
         .config_key = true,
         .set =
             [](S o, Given& g) {
                 // This entry has no .shown, since its default is worked out from the file limit
                 // and is no fixed number to print; the help text describes it instead. 0 is
                 // refused, so it cannot be used to ask for no limit.
                 o.max_connections = number<std::size_t>(g.option(), g.value(), 1, 1'000'000);
             }},
        {.name = "max-connections-per-address",
         .value = "N",
         .help = "open connections per client address, an IPv6 one by its /64",
         .group = limits,
         .config_key = true,
         .set =
             [](S o, Given& g) {
                 o.max_connections_per_address =
                     number<std::size_t>(g.option(), g.value(), 1, 1'000'000);
             },
         .shown = [](O o) { return text_of(o.max_connections_per_address); }},
        {.name = "max-uploads-mib",
         .value = "N",
         .help = "bodies held in memory at once, in all",
         .group = limits,
         .config_key = true,
         .set =
             [](S o, Given& g) {
                 // The unit is MiB, so the upper bound of 1 << 20 stands for 1 TiB. The bound per
                 // address below has the same range.
                 o.max_uploads_mib = number<std::size_t>(g.option(), g.value(), 1, 1 << 20);
             },
         .shown = [](O o) { return text_of(o.max_uploads_mib); }},
        {.name = "max-uploads-mib-per-address",
         .value = "N",
         .help = "bodies held in memory at once, per client address",
         .group = limits,
         .config_key = true,
         .set =
             [](S o, Given& g) {
                 o.max_uploads_mib_per_address =
                     number<std::size_t>(g.option(), g.value(), 1, 1 << 20);
             },
         .shown = [](O o) { return text_of(o.max_uploads_mib_per_address); }},
        {.name = "max-queued-per-address",
         .value = "N",
         .help = "recordings of one client address waiting for their replay (0: no bound)",
         .group = limits,
         .config_key = true,
         .set =
             [](S o, Given& g) {
                 // As with submissions-per-minute, 0 is in the range because it switches the bound
                 // off.
                 o.max_queued_per_address = number(g.option(), g.value(), 0, 1'000'000);
             },
         .shown = [](O o) { return text_of(o.max_queued_per_address); }},
        {.name = "max-cpu-seconds",
         .value = "N",
         .help = "processor time one replay may take",
         .group = limits,
         .config_key = true,
         .set =
             [](S o, Given& g) {
                 // Whole seconds, as the words say.
                 o.max_cpu_seconds = number(g.option(), g.value(), 1, 3600);
             },
         .shown = [](O o) { return text_of(o.max_cpu_seconds); }},
        {.name = "max-clock",
         .value = "N",
         .help = "the clock one replay may reach, in delay units whatever the unit played at "
                 "(10^10 is almost three days at 25 us)",
         .group = limits,
         .config_key = true,
         .set =
             [](S o, Given& g) {
                 // Needs the 64-bit type: the 10^10 of the help text does not fit in 32 bits. With
                 // UINT64_MAX as the upper bound, only 0 is refused by the range; anything larger
                 // than the type holds is already an error in from_chars.
                 o.max_clock = number<std::uint64_t>(g.option(), g.value(), 1, UINT64_MAX);
             },
         .shown = [](O o) { return text_of(o.max_clock); }},
        {.name = "sqlite-max-pages",
         .value = "N",
         .help = "a bound on the SQLite file, in pages (0: none)",
         .group = limits,
         .config_key = true,
         .set =
             [](S o, Given& g) {
                 // The type is signed, so "-1" parses as a number and is then refused by the lower
                 // bound of 0.
                 o.sqlite_max_pages = number<std::int64_t>(g.option(), g.value(), 0, INT64_MAX);
             },
         .shown = [](O o) { return text_of(o.sqlite_max_pages); }},
        {.name = "remove",
         .value = "ID",
         .help = "take a submission off the table, noting --why, and exit",
         .group = running,
         .set = [](S o, Given& g) { o.remove = g.value(); }},
        {.name = "reverify",
         .help = "replay every stored game with this version, beside a serving server, under "
                 "the queue's bounds (--workers replays at once), mark each whose results "
                 "differ from its verdict, list those on standard output, and exit",
         .group = running,
         .set = [](S o, Given&) { o.reverify = true; }},
        {.name = "why",
         .value = "TEXT",
         .help = "what --remove notes",
         .group = running,
         .config_key = true,
         .set = [](S o, Given& g) { o.why = g.value(); },
         .shown = [](O o) { return std::optional(o.why); }},
        {.name = "config",
         .value = "FILE",
         .help = "settings as \"key = value\" lines, each key an option without --",
         .group = running,
         // Read before the rest of the command line, which goes over it.
         .shown = [](O o) { return o.config; },
         .unset = "$XDG_CONFIG_HOME/zemvo-server/zemvo-server.conf when it exists"},
        {.name = "allow-root",
         .help = "run even as root (refused otherwise)",
         .group = running,
         .config_key = true,
         .set = [](S o, Given&) { o.allow_root = true; }},
        {.name = "help",
         .help = "show this help and exit",
         .group = running,
         .set = [](S o, Given&) { o.help = true; },
         .aliases = {"-h"}},
        {.name = "version",
         .help = "show the version and exit",
         .group = running,
         .set = [](S o, Given&) { o.version = true; }},
    };
    return table;
}

// Handed to parse_command_line, so that its refusals are worded here, in the same style as those
// the setters throw.
const options::CommandLineWords words{
    .unknown = "unknown option {}",
    .not_an_option = "unexpected argument \"{}\"",
    .needs_value = "{} wants a value",
    .takes_no_value = "{} wants no value",
};

// zemvo-server.conf: "#" starts a comment anywhere, the last of a key given twice counts,
// and a value is refused in its option's words.
const options::ConfigSyntax& syntax() {
    // Built on the first call and kept for the life of the program, so both uses in read_config
    // share one set of rules and words.
    static const options::ConfigSyntax server_conf{
        .max_line_bytes = max_input_line_bytes,
        .comments_after_values = true,
        .not_key_value =
            [](std::string_view line) {
                // The view is copied into a std::string first because a string literal and a
                // std::string_view cannot be joined with +.
                return "wants key = value, not \"" + std::string(line) + "\"";
            },
        .unknown_key =
            [](std::string_view key) { return "unknown key \"" + std::string(key) + "\""; },
        .command_line_only =
            [](std::string_view key) { return std::string(key) + " belongs on the command line"; },
        .not_true_or_false =
            [](std::string_view key, std::string_view) {
                return std::string(key) + " wants true or false";
            },
        .cannot_read = [](const std::string& path,
                          const std::string&) { return "--config: cannot read \"" + path + "\""; },
        .refused = [](const std::string& path,
                      const std::string& what) { return "--config: \"" + path + "\": " + what; },
    };
    return server_conf;
}

// Applies a config file to `options` through the same setters as the command line. With must_exist
// false a file that is not there changes nothing, which suits the usual path; a file named with
// --config is read with true. Settings the file does not mention keep the values they had on
// entry.
void read_config(ServerOptions& options, const std::string& path, bool must_exist) {
    try {
        const std::optional<std::string> text =
            options::config_file_text(path, !must_exist, syntax());
        if (!text) {
            return;
        }
        const auto& table = server_option_table();
        // The first function tells the reader what kind of key it has met, the second applies a
        // line. Both look in the one option table, so an entry added there needs no change here.
        options::read_config_text(
            *text, path, syntax(),
            [&table](std::string_view key) { return options::key_kind(table, key); },
            [&](const options::ConfigLine& line) {
                // The result is dereferenced unchecked, so this function must be called only for
                // keys found in the table; the key_kind lookup above is what lets the reader sort
                // out the others first.
                const Option& option = *options::key_named(table, line.key);
                // A flag's setter can only switch it on, so "allow-root = false" is honoured by
                // not calling it.
                if (option.value.empty() && line.value == "false") {
                    return;  // as it is unless the command line says otherwise
                }
                // Dresses the line up as a command-line argument: "threads = 8" becomes the option
                // "--threads" with the value "8". The setter then applies the same range and names
                // the same option in its error, wherever the value came from. The vector and the
                // index are locals declared before `given`, so they outlive it.
                const std::vector<std::string> alone{line.value};
                std::size_t at = 0;
                Given given(alone, at, "--" + line.key, line.value, true);
                option.set(options, given);
            });
    } catch (const options::ConfigError& error) {
        // Turned into the error the setters throw, so that a caller handles a bad file and a bad
        // option in one place.
        throw ServerUsageError(error.what());
    }
}

}  // namespace

// The table is built once, on first use, and never changes afterwards, so references and pointers
// into it stay valid. Config reading, command-line parsing and the help all use this one copy.
const std::vector<options::Option<ServerOptions>>& server_option_table() {
    static const std::vector<Option> table = make_table();
    return table;
}

// Tries XDG_DATA_HOME, then HOME, and takes either only if it is an absolute path. With the first
// unset and HOME=/srv/z the result is /srv/z/.local/share/zemvo-server/scores.sqlite. It only
// builds the path: no folder is created and no file is looked for.
std::string default_database_path() {
    const char* data = std::getenv("XDG_DATA_HOME");
    // The null test must come first. An empty variable has its terminator at data[0], so it counts
    // as unset, just as a relative path does.
    if (data != nullptr && data[0] == '/') {
        return std::string(data) + "/zemvo-server/scores.sqlite";
    }
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/') {
        return std::string(home) + "/.local/share/zemvo-server/scores.sqlite";
    }
    // An empty result means that neither variable gave an absolute path, so a caller has to check
    // for it before opening anything.
    return {};
}

// Follows the same rules as default_database_path, with .config in place of .local/share under
// HOME.
std::string default_config_path() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config != nullptr && config[0] == '/') {
        return std::string(config) + "/zemvo-server/zemvo-server.conf";
    }
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/') {
        return std::string(home) + "/.config/zemvo-server/zemvo-server.conf";
    }
    return {};
}

// Settings are laid down in three layers, each over the one before: the defaults of ServerOptions,
// the config file, the command line. With "threads = 8" in the file and --threads=4 given, the
// result is 4. Bad input in either place leaves by a ServerUsageError, and no partly filled
// options are returned.
ServerOptions parse_server_options(const std::vector<std::string>& arguments) {
    // The config file first, so the command line overrides it.
    std::optional<std::string> config;
    // Goes through all the arguments without stopping at a match, so the last --config counts and
    // just that file is read.
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        if (arguments[i] == "--config") {
            // Checked before arguments[i + 1] is read, which would otherwise run past the end.
            if (i + 1 == arguments.size()) {
                throw ServerUsageError("--config wants a file");
            }
            config = arguments[i + 1];
        } else if (arguments[i].rfind("--config=", 0) == 0) {
            // 9 is the length of "--config=", so "--config=/etc/z.conf" gives "/etc/z.conf".
            config = arguments[i].substr(9);
        }
    }
    ServerOptions options;
    if (config) {
        read_config(options, *config, true);
        // Recorded only for a file that was named. When the usual one is read, options.config
        // stays as it was, and the option's .unset text describes that case.
        options.config = config;
    } else if (const std::string usual = default_config_path(); !usual.empty()) {
        // An absent file is no error here, since nobody asked for it by name; one that exists but
        // holds a bad line is still refused.
        read_config(options, usual, false);
    }
    (void)options::parse_command_line(arguments, server_option_table(), words, options);
    return options;
}

// The option list comes from the table, so a new entry shows up without an edit here. The API
// paragraph and the exit statuses are written by hand and have to be kept in step with the server.
std::string server_usage_text() {
    // No indent on the first line or the following ones, and the width the help uses. The texts
    // passed in can therefore be split anywhere in the source.
    const auto paragraph = [](const std::string& text) {
        return options::wrapped(text, 0, 0, options::help_width);
    };
    return "Usage: zemvo-server [OPTION]...\n" +
           paragraph(
               "The Zemvo score server: takes recorded games, replays each headless, and "
               "enters in the global table only the scores the replay itself reaches.") +
           "\n" + options::help_listing(options::help_entries(server_option_table()), {}, true) +
           "\n" +
           paragraph(
               "The API: POST /api/recordings (the recording as text/plain), GET "
               "/api/recordings/ID, GET /api/recordings/ID/file, GET "
               "/api/scores?limit=N&unit=25; the table at /, /healthz and /metrics "
               "(Prometheus text). One line per request and per verification goes to "
               "standard error.") +
           "\nExit status: 0 done, 1 runtime failure, 2 bad usage.\n";
}

}  // namespace zemvo::server
