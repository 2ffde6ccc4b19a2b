// SPDX-License-Identifier: GPL-2.0-or-later
#include "app/options.hpp"

#include <algorithm>
#include <charconv>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <string_view>

#include "capture/video/video_format.hpp"
#include "options/help_text.hpp"
#include "options/nearest_name.hpp"
#include "recording/delay_unit.hpp"
#include "recording/recording_check.hpp"
#include "zemvo_version.hpp"

namespace zemvo {

namespace {

// Turns a command line into checked Options, and gives the texts that describe them. One table,
// built once by make_table, holds for each option its name and help and usually a set function
// that parses and stores its value; the parser, the help text and the spelling hints all read it.
// parse_options first fills Options through that table, then builds the key bindings, then tests
// which options may stand together. Those tests come last because options may be given in any
// order. What is refused here is thrown as a UsageError.
std::string quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

// Reads a whole decimal number of up to 64 bits. Limits of a single option, such as 100 for the
// volume, are the caller's to test.
std::uint64_t parse_count(const std::string& option, const std::string& text) {
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops at the first character it cannot use and still reports success, so the end
    // must be compared too: "12x" gives 12 with the end at the x, and is refused. A sign or a
    // leading space fails at once, and a number too large for 64 bits comes back as an error.
    if (text.empty() || error != std::errc{} || end != text.data() + text.size()) {
        throw UsageError(option + ": not a number: " + quoted(text));
    }
    return value;
}

}  // namespace

// The result is in nanoseconds, though --unit-us is given in microseconds. When unit_ns_of returns
// nothing, the reason it left in problem goes between the option's name and the text as it was
// typed.
std::uint64_t parse_unit(const std::string& option, const std::string& text) {
    std::string problem;
    const auto unit_ns = unit_ns_of(text, &problem);
    if (!unit_ns) {
        throw UsageError(option + ": " + problem + ": " + quoted(text));
    }
    return *unit_ns;
}

namespace {

// --bind-fire and the like: the action named, or none.
std::optional<GameAction> bound_action(const std::string& option) {
    // The name after the prefix must be that of one of game_actions; with any other name the
    // option counts as binding no action.
    constexpr std::string_view prefix = "--bind-";
    // Searching backwards from position 0 can match only at the start of the text, so this asks
    // whether the option begins with the prefix.
    if (option.rfind(prefix, 0) != 0) {
        return std::nullopt;
    }
    for (const GameActionInfo& info : game_actions) {
        if (option.substr(prefix.size()) == info.name) {
            return info.action;
        }
    }
    return std::nullopt;
}

// The set --keys names with the --bind-ACTION lists over it; a key bound to two actions is
// refused, named by the last option given that binds one of them: the one that came later
// and took a key already taken.
KeyBindings bindings_of(const Options& options, OptionsCheck check) {
    // Faults in a key list or in the name of the set arrive as BindingError and are passed on as
    // UsageError, so that callers handle them like any other bad option.
    try {
        KeyBindings bindings = KeyBindings::preset(options.keys, "--keys");
        std::optional<GameAction> last_given;
        // Runs through the whole list on purpose, each match replacing the one before: with
        // --bind-fire and then --bind-pause given, last_given ends as pause. It stays empty when
        // no --bind- option was given.
        for (const std::string& option : options.given) {
            if (const auto action = bound_action(option)) {
                last_given = action;
            }
        }
        // The lists are applied in the order of game_actions, not in that of the command line. An
        // action with no list of its own keeps the keys the set gave it.
        for (const GameActionInfo& info : game_actions) {
            if (const auto& list = options.bind[static_cast<std::size_t>(info.action)]) {
                bindings.bind(info.action, *list, "--bind-" + std::string(info.name));
            }
        }
        // With values_only a key bound to two actions is let through, and the bindings are
        // returned with the collision still in them.
        if (check == OptionsCheck::whole) {
            if (const auto collision = bindings.collision(last_given)) {
                throw UsageError(collision_text(*collision, "--"));
            }
        }
        return bindings;
    } catch (const BindingError& error) {
        throw UsageError(error.what());
    }
}

// A file's name: an empty one names no file, and would only be found out later under a
// stranger message.
std::string path(const options::Argument& given) {
    if (given.value().empty()) {
        throw UsageError(given.option() + ": the path is empty");
    }
    return given.value();
}

// Keeps the front end to one choice. Repeating the same option is accepted; a different second one
// is refused under its own name, so --window followed by --tty is told as a fault of --tty. The
// value automatic stands for nothing chosen yet.
void choose(Options& options, FrontEndChoice choice, const std::string& option) {
    if (options.front_end != FrontEndChoice::automatic && options.front_end != choice) {
        throw UsageError(option + ": only one of --headless, --window and --tty");
    }
    options.front_end = choice;
}

// Writes nanoseconds as microseconds, with a fraction only where there is one: 1234500 gives
// "1234.5", and 2000 gives "2".
std::string unit_text(std::uint64_t unit_ns) {
    std::string text = std::to_string(unit_ns / 1000);
    if (const std::uint64_t ns = unit_ns % 1000; ns != 0) {
        // Adding 1000 before dropping the first digit keeps the leading zeros of the fraction: 50
        // ns becomes "1050", then "050", and in the end ".05" rather than ".5".
        std::string fraction = std::to_string(1000 + ns).substr(1);
        // Drops the zeros at the end. A digit other than 0 is sure to be found, because ns is not
        // 0 here.
        fraction.erase(fraction.find_last_not_of('0') + 1);
        text += "." + fraction;
    }
    return text;
}

// Gives the names the config file uses for its front-end key, so the terminal is "tty". The switch
// has no default label, which lets a compiler that checks switches point out an enumerator added
// later.
std::string front_end_text(FrontEndChoice choice) {
    switch (choice) {
    case FrontEndChoice::window:
        return "window";
    case FrontEndChoice::terminal:
        return "tty";
    case FrontEndChoice::headless:
        return "headless";
    case FrontEndChoice::automatic:
        break;
    }
    return "auto";
}

// A switch that is off still has a value to show, "false", so the result is never empty. It is an
// optional only to fit the table's shown functions, some of which can have nothing to show.
std::optional<std::string> switch_text(bool on) { return std::string(on ? "true" : "false"); }

// The headings of --help, in the order it lists them.
const char* const play = "Play (in a window when a display answers, else in the terminal)";
const char* const keys_group = "Keys";
const char* const looks =
    "Looks and sound (the front ends' own: games and recordings never change)";
const char* const recordings = "Recordings and scores";
const char* const headless = "Headless runs (run alone, as fast as possible)";
const char* const settings = "Settings";
const char* const help_group = "Help";
// usage_text passes this order to help_listing. A new group needs both its constant above and a
// place here.
const std::vector<std::string> group_order{play,     keys_group, looks,     recordings,
                                           headless, settings,   help_group};

using Option = options::Option<Options>;
using Given = options::Argument;

// Builds the table in three parts: the keys of the config file, with --window and --tty ahead of
// them; one bind- entry for each game action; then the options that are not marked as config keys.
// A set function refuses a value by throwing UsageError, so nothing after the parse has to test
// for a half-read value.
std::vector<Option> make_table() {
    using O = const Options&;
    std::vector<Option> table{
        // The keys of the config file first, in the order --print-config lists them.
        {.name = "window",
         .help = "play in a window",
         .group = play,
         .first_screen = true,
         .set = [](Options& o, Given& g) { choose(o, FrontEndChoice::window, g.option()); }},
        {.name = "tty",
         .help = "play in the terminal",
         .group = play,
         .first_screen = true,
         .set = [](Options& o, Given& g) { choose(o, FrontEndChoice::terminal, g.option()); }},
        {.name = "front-end",
         .value = "auto|window|tty",
         .help = "where to play (auto: a window when a display answers)",
         .config_key = true,
         .file_only = true,
         .runs = live_run,
         .shown = [](O o) { return std::optional(front_end_text(o.front_end)); },
         .stands_for = {"window", "tty", "headless"},
         .as_options = [](const std::string& value) -> std::vector<std::string> {
             // The automatic choice is what Options starts with, so "auto" turns into no option at
             // all. The other two accepted values turn into the option of the same name: "tty"
             // becomes "--tty", which then goes through choose like one typed on the command line.
             if (value == "auto") {
                 return {};
             }
             // Not headless: a run without a display is asked for on its command line.
             if (value == "window" || value == "tty") {
                 return {"--" + value};
             }
             throw UsageError("--front-end: not auto, window or tty: " + quoted(value));
         }},
        {.name = "unit-us",
         .value = "N",
         .help = "the real length of one delay unit, in microseconds",
         .group = play,
         .config_key = true,
         .runs = live_run,
         .set = [](Options& o, Given& g) { o.unit_ns = parse_unit(g.option(), g.value()); },
         .shown = [](O o) { return std::optional(unit_text(o.unit_ns)); }},
        {.name = "mute",
         .help = "no sound",
         .group = play,
         .config_key = true,
         .runs = live_run,
         .set = [](Options& o, Given&) { o.mute = true; },
         .shown = [](O o) { return switch_text(o.mute); },
         .more = {"until the mute chord turns it on"}},
        {.name = "hold-free",
         .help = "move without holding keys",
         .group = play,
         .config_key = true,
         .runs = live_run,
         .set = [](Options& o, Given&) { o.hold_free = true; },
         .shown = [](O o) { return switch_text(o.hold_free); },
         .more = {": a press of a direction moves that way until it or the opposite is pressed "
                  "again; another direction changes course, two at once go diagonally (let go "
                  "at every prompt and at the pause)"}},
        {.name = "font",
         .value = "FILE",
         .help = "a PSF1 or PSF2 console font instead of the built-in",
         .group = looks,
         .config_key = true,
         .runs = live_run,
         .set = [](Options& o, Given& g) { o.font = path(g); },
         .shown = [](O o) { return o.font; },
         .unset = "the built-in font",
         .more = {"(gzip allowed)"}},
        {.name = "scale",
         .value = "fit|integer",
         .help = "how the window's picture takes the window",
         .group = looks,
         .config_key = true,
         .runs = live_run,
         .set =
             [](Options& o, Given& g) {
                 // The value must match exactly, in lower case. The accepted words stand here, in
                 // the entry's value text and in the message, and a new one has to be added to all
                 // three as well as to shown.
                 if (g.value() == "fit") {
                     o.scale = ScaleChoice::fit;
                 } else if (g.value() == "integer") {
                     o.scale = ScaleChoice::integer;
                 } else {
                     throw UsageError(g.option() + ": not fit or integer: " + quoted(g.value()));
                 }
             },
         .shown =
             [](O o) {
                 // Whatever is not fit is shown as integer, which holds only while ScaleChoice has
                 // these two values.
                 return std::optional<std::string>(o.scale == ScaleChoice::fit ? "fit" : "integer");
             },
         .more = {": fit fills the window at 4:3, integer keeps whole multiples of the page's "
                  "lines"}},
        {.name = "scores",
         .value = "FILE",
         .help = "where the high-score record is kept",
         .group = play,
         .first_screen = true,
         .config_key = true,
         .runs = live_run | scores_list_run,
         .set = [](Options& o, Given& g) { o.scores = path(g); },
         .shown = [](O o) { return o.scores; },
         .unset = "$XDG_DATA_HOME/zemvo/scores (~/.local/share/zemvo/scores)",
         .more = {"; headless runs keep none unless told"}},
        {.name = "server",
         .value = "URL",
         .help = "the score server zemvo --submit sends to",
         .group = recordings,
         .config_key = true,
         .runs = submit_run,
         .set = [](Options& o, Given& g) { o.server = g.value(); },
         .shown = [](O o) { return o.server; }},
        {.name = "keys",
         .value = "pc|wasd|keypad",
         .help = "the set of key bindings the bind- keys change",
         .group = keys_group,
         .first_screen = true,
         .config_key = true,
         .runs = live_run,
         .set = [](Options& o, Given& g) { o.keys = g.value(); },
         .shown = [](O o) { return std::optional(o.keys); }},
        {.name = "palette",
         .value = "pc|colour-blind|high-contrast|green|amber",
         .help = "the colours",
         .group = looks,
         .config_key = true,
         .runs = live_run,
         .set =
             [](Options& o, Given& g) {
                 // The names are known to palette_named, but the entry's value text and the
                 // message below repeat them by hand: a palette added there must be added to both.
                 const auto palette = palette_named(g.value());
                 if (!palette) {
                     throw UsageError(g.option() +
                                      ": not pc, colour-blind, high-contrast, green or amber: " +
                                      quoted(g.value()));
                 }
                 // Changes only the palette within look, so --blink, --crt and --calm-flashing
                 // keep their effect whichever comes first.
                 o.look.palette = *palette;
             },
         .shown = [](O o) { return std::optional(std::string(palette_name(o.look.palette))); },
         .more = {": the PC's, a set whose pieces stay apart under every common colour "
                  "blindness, high contrast, or a green or amber monochrome monitor (also for "
                  "--screenshot)"}},
        {.name = "blink",
         .value = "blink|bright",
         .help = "blinking characters blink, or show a bright background",
         .group = looks,
         .config_key = true,
         .runs = live_run,
         .set =
             [](Options& o, Given& g) {
                 // Blinking and a bright background are two readings of the same characters, so
                 // the option takes one of two words rather than being a switch.
                 if (g.value() == "blink") {
                     o.look.blink = BlinkChoice::blink;
                 } else if (g.value() == "bright") {
                     o.look.blink = BlinkChoice::bright;
                 } else {
                     throw UsageError(g.option() + ": not blink or bright: " + quoted(g.value()));
                 }
             },
         .shown =
             [](O o) {
                 // As with scale, the second word stands for everything that is not the first: a
                 // third BlinkChoice would be shown as "bright".
                 return std::optional<std::string>(o.look.blink == BlinkChoice::blink ? "blink"
                                                                                      : "bright");
             },
         .more = {"(bright: as the VGA's intensity mode)"}},
        {.name = "calm-flashing",
         .help = "no cell flashes more than three times a second",
         .group = looks,
         .config_key = true,
         .runs = live_run,
         .set = [](Options& o, Given&) { o.look.calm_flashing = true; },
         .shown = [](O o) { return switch_text(o.look.calm_flashing); },
         .more = {"while its character stays (the title's logo, blinking); pieces that move "
                  "still show at once"}},
        {.name = "crt",
         .help = "scanlines and a soft glow",
         .group = looks,
         .config_key = true,
         .runs = live_run,
         .set = [](Options& o, Given&) { o.look.crt = true; },
         .shown = [](O o) { return switch_text(o.look.crt); },
         .more = {"as a tube showed the game (the window, the browser and --screenshot)"}},
        {.name = "volume",
         .value = "0-100",
         .help = "the speaker's volume",
         .group = looks,
         .config_key = true,
         .runs = live_run,
         .set =
             [](Options& o, Given& g) {
                 // The limit is tested on the full 64 bits, before the value is narrowed to an
                 // int. Narrowed first, 4294967297 would turn into 1 and pass.
                 const std::uint64_t volume = parse_count(g.option(), g.value());
                 if (volume > 100) {
                     throw UsageError(g.option() + ": not from 0 to 100: " + quoted(g.value()));
                 }
                 o.volume = static_cast<int>(volume);
             },
         .shown = [](O o) -> std::optional<std::string> {
             // A volume that was not given stays empty instead of becoming 100, so that it can be
             // told from an explicit 100. The help of --speaker makes use of that difference:
             // --wav changes its sound only when --speaker or --volume is given.
             return o.volume ? std::optional(std::to_string(*o.volume)) : std::nullopt;
         },
         .unset = "100"},
        {.name = "speaker",
         .value = "soft|raw",
         .help = "the speaker as a small cone sounds, or the exact square",
         .group = looks,
         .config_key = true,
         .runs = live_run,
         .set =
             [](Options& o, Given& g) {
                 // Both spellings of the model, read here and written by shown, come from the
                 // speaker's own functions. Only the message and the help repeat them.
                 const auto model = speaker_model_named(g.value());
                 if (!model) {
                     throw UsageError(g.option() + ": not soft or raw: " + quoted(g.value()));
                 }
                 o.speaker = *model;
             },
         .shown = [](O o) -> std::optional<std::string> {
             // An empty result means that no model was chosen, which is kept apart from a chosen
             // "soft" for the same reason as with the volume.
             return o.speaker ? std::optional(std::string(speaker_model_name(*o.speaker)))
                              : std::nullopt;
         },
         .unset = "soft",
         .more = {"; --wav writes the exact square unless --speaker or --volume is given"}},
    };
    // --bind-ACTION, one option (and key) for each of the game's actions.
    for (const GameActionInfo& info : game_actions) {
        // The lambdas below live on in the table after this loop, so they capture the index by
        // value and not the loop's reference. The index is the action's number, and shown looks it
        // up in game_actions again: that array must therefore stay in the order of the action
        // numbers.
        const auto at = static_cast<std::size_t>(info.action);
        // The set function only stores the text of the list. bindings_of reads it once all options
        // are in, because --keys may come after --bind-fire and the lists go over the set. shown
        // takes the finished bindings instead of the stored text, so it also gives the keys an
        // action has from the set.
        table.push_back(
            {.name = "bind-" + std::string(info.name),
             .value = "KEY[, KEY]...",
             .help = std::string(info.words),
             .group = keys_group,
             .first_screen = true,
             .config_key = true,
             .runs = live_run,
             .set = [at](Options& o, Given& g) { o.bind[at] = g.value(); },
             .shown = [at](O o) { return std::optional(o.bindings.text(game_actions[at].action)); },
             .more = {": ACTION is up, down, left, right, fire, turn-counter-clockwise, "
                      "turn-clockwise, auto-fire or pause; keys are named as in input files "
                      "(Up, Space, Q, F1, Home...), controller buttons as pad:A, pad:Start..."},
             .family = "bind-ACTION",
             .family_help = "the keys of one action, over the set"});
    }
    // A second list, because the bind- entries have to follow the config keys and come before
    // these, and they can only be made in a loop.
    std::vector<Option> more{
        {.name = "record",
         .value = "FILE",
         .help = "write the session's keys to FILE as a recording",
         .group = play,
         .first_screen = true,
         .set = [](Options& o, Given& g) { o.record = path(g); },
         .more = {"(an input file with its header, check lines and results); headless, the "
                  "run's keys, a plain input file made into one; replaces only an earlier "
                  "recording or an empty file"}},
        {.name = "replay",
         .value = "FILE",
         .help = "watch a recording, with its controls",
         .group = play,
         .first_screen = true,
         .set = [](Options& o, Given& g) { o.replay = path(g); },
         .more = {"(not with --record): Space or P pause, . one tick, Up/Down the speed (1/4x to "
                  "64x, then as fast "
                  "as possible), Left/Right 10 s back/on, Home/End, D the next death, N the "
                  "next name entry, a click on the window's timeline; after its last key it "
                  "rests there, paused, every control still working"}},
        {.name = "check",
         .value = "FILE",
         .help = "replay a recording headless and tell its games",
         .group = recordings,
         .first_screen = true,
         .set = [](Options& o, Given& g) { o.check = path(g); },
         .more = {"; exit 0 when every check line matches, 1 when one fails (its clock is told) "
                  "or the processor time runs out, 2 when FILE is unreadable, malformed, of a "
                  "newer format or runs past the clock bound; a plain input file is only "
                  "replayed to its end"}},
        {.name = "max-clock",
         .value = "N",
         .help = "with --check: the clock the replay may reach (default 10^10 units, the score "
                 "server's bound)",
         .group = recordings,
         .set =
             [](Options& o, Given& g) {
                 const std::string& text = g.value();
                 // The number is stored before it is tested. A refused 0 leaves by an exception,
                 // and in parse_options the half-filled Options goes with it.
                 o.check_max_clock = parse_count(g.option(), text);
                 if (*o.check_max_clock == 0) {
                     throw UsageError(g.option() + ": must be more than 0: " + quoted(text));
                 }
             }},
        {.name = "max-cpu-seconds",
         .value = "N",
         .help = "with --check: the processor time it may take, 1 to 3600 (default 15, the "
                 "score server's bound)",
         .group = recordings,
         .set =
             [](Options& o, Given& g) {
                 const std::string& text = g.value();
                 const std::uint64_t seconds = parse_count(g.option(), text);
                 // Both ends are tested in 64 bits before the cast to int. The message takes the
                 // upper bound from the constant, but the help text above spells the range out in
                 // figures, so a change of the constant needs a change there too.
                 if (seconds < 1 || seconds > max_check_cpu_seconds) {
                     throw UsageError(g.option() + ": not a whole number from 1 to " +
                                      std::to_string(max_check_cpu_seconds) + ": " + quoted(text));
                 }
                 o.check_max_cpu_seconds = static_cast<int>(seconds);
             }},
        {.name = "submit",
         .value = "[URL] FILE",
         .help = "send a recording to a score server",
         .group = recordings,
         .first_screen = true,
         .set =
             [](Options& o, Given& g) {
                 // A URL first names the server; a file alone goes to --server's.
                 const std::string first = path(g);
                 // The match is exact and only at the start of the text. Anything else, even a
                 // name with "http" further on, is taken for a recording's file.
                 const bool url = first.rfind("http://", 0) == 0 || first.rfind("https://", 0) == 0;
                 // This is the one option here that can use two arguments. The next argument is
                 // only looked at first: it may be absent, which next() tells by a null pointer,
                 // or empty, and neither can name the file.
                 if (url && !g.attached() && g.next() != nullptr && !g.next()->empty()) {
                     o.submit_url = first;
                     // Copied before take_next, which moves on past the argument that next()
                     // points to.
                     o.submit_file = *g.next();
                     g.take_next();
                 } else if (url) {
                     // A URL with no usable file after it ends here instead of being tried as a
                     // file's name.
                     throw UsageError(g.option() +
                                      ": needs a recording's FILE after the server's URL");
                 } else {
                     o.submit_file = first;
                 }
             },
         .more = {"at URL (http:// or https://), else --server's; wait for its replay and tell "
                  "each game it entered; "
                  "exit 0 verified, 1 rejected or unreachable, 2 refused"}},
        {.name = "scores-list",
         .help = "print the top ten of the record (--scores FILE or the usual one) and exit",
         .group = recordings,
         .set = [](Options& o, Given&) { o.scores_list = true; }},
        {.name = "headless",
         .help = "run without display, keyboard or sound, to the clock --until gives",
         .group = headless,
         .set = [](Options& o, Given& g) { choose(o, FrontEndChoice::headless, g.option()); }},
        {.name = "until",
         .value = "T",
         .help = "stop once the clock of delay units reaches T (required)",
         .group = headless,
         .set = [](Options& o, Given& g) { o.until = parse_count(g.option(), g.value()); }},
        {.name = "input",
         .value = "FILE",
         .help = "deliver the scan bytes of an input file at their clocks",
         .group = headless,
         .set = [](Options& o, Given& g) { o.input = path(g); }},
        {.name = "dump",
         .value = "FILE|-",
         .help = "at the end, write the final state as JSON to FILE (- standard output, "
                 "headless)",
         .group = headless,
         .set = [](Options& o, Given& g) { o.dump = path(g); },
         .more = {"; a live session takes a FILE too, as a headless replay of its recording "
                  "would write it"}},
        {.name = "wav",
         .value = "FILE",
         .help = "write the speaker as 48 kHz mono 16-bit PCM",
         .group = headless,
         .set = [](Options& o, Given& g) { o.wav = path(g); }},
        {.name = "screenshot",
         .value = "FILE.png",
         .help = "write the page at the stop as a PNG picture, drawn as the window draws it",
         .group = headless,
         .set = [](Options& o, Given& g) { o.screenshot = path(g); }},
        {.name = "video",
         .value = "FILE.webm|FILE.mp4|FILE.gif",
         .help = "write the run as a video: WebM (VP9, Opus), MP4 (H.264, AAC) or GIF",
         .group = headless,
         .set =
             [](Options& o, Given& g) {
                 o.video = path(g);
                 // The ending of the name decides the format, so an unknown one is refused while
                 // the options are read, before a run has started.
                 if (!video_format_for(*o.video)) {
                     throw UsageError(g.option() +
                                      ": not a .webm, .mp4 or .gif file: " + quoted(*o.video));
                 }
             },
         .more = {"; 60 pictures a second of game time (GIF 50), drawn as the window draws the "
                  "page (--palette, --blink and --calm-flashing as given; not --crt), with the "
                  "speaker's sound; progress on a terminal"}},
        {.name = "video-scale",
         .value = "N",
         .help = "the video 400N x 300N square pixels, the page at 4:3 drawn sharp (1 to " +
                 std::to_string(max_video_scale) + "; 4: 1600 x 1200, 5 x 3 pixels a page pixel)",
         .group = headless,
         .set =
             [](Options& o, Given& g) {
                 const std::uint64_t scale = parse_count(g.option(), g.value());
                 // A scale of 0 would make a picture with no size. As with the other numbers, the
                 // range is tested before the value is narrowed, here to 32 bits.
                 if (scale < 1 || scale > max_video_scale) {
                     throw UsageError(g.option() + ": not a whole number from 1 to " +
                                      std::to_string(max_video_scale) + ": " + quoted(g.value()));
                 }
                 o.video_scale = static_cast<std::uint32_t>(scale);
             },
         .shown =
             [](O o) {
                 // The default is filled in only for showing. The option itself stays empty when
                 // not given, which is how parse_options can tell that --video-scale was used
                 // without --video.
                 return std::optional(std::to_string(o.video_scale.value_or(default_video_scale)));
             }},
        {.name = "video-lossless",
         .help = "the pictures exactly as drawn: VP9 or H.264 in RGB without loss",
         .group = headless,
         .set = [](Options& o, Given&) { o.video_lossless = true; },
         .more = {"for editing (by default colour is at half resolution, 4:2:0, which every "
                  "player and site takes)"}},
        {.name = "config",
         .value = "FILE",
         .help = "read the settings from FILE (lines \"key = value\")",
         .group = settings,
         .first_screen = true,
         .set = [](Options& o, Given& g) { o.config = path(g); },
         .shown = [](O o) { return o.config; },
         .unset = "$XDG_CONFIG_HOME/zemvo/zemvo.conf (~/.config/zemvo/zemvo.conf), which may "
                  "be missing",
         .more = {"; the command line goes over the file, whose keys --print-config lists"}},
        {.name = "print-config",
         .help = "print the settings in force, each with where it came from, and exit",
         .group = settings,
         .set = [](Options& o, Given&) { o.print_config = true; }},
        {.name = "help",
         .help = "show the first screen of help and exit",
         .group = help_group,
         .set = [](Options& o, Given&) { o.help = true; },
         .aliases = {"-h"}},
        {.name = "help-all",
         .help = "show every option and exit",
         .group = help_group,
         .set = [](Options& o, Given&) { o.help_all = true; }},
        {.name = "version",
         .help = "show the version and exit",
         .group = help_group,
         .set = [](Options& o, Given&) { o.version = true; }},
    };
    // The entries are moved rather than copied, so more must not be read after this.
    table.insert(table.end(), std::make_move_iterator(more.begin()),
                 std::make_move_iterator(more.end()));
    return table;
}

// "; did you mean --palette?" for a slip of the fingers, from the names of the table.
std::string option_hint(const std::string& option) {
    // Holds the joined texts that known only points into. The views are made once this list is
    // complete, because growing it could move the strings, and both have to last until
    // nearest_name has returned.
    std::vector<std::string> names;
    for (const Option& entry : option_table()) {
        names.push_back("--" + entry.name);
    }
    const std::vector<std::string_view> known(names.begin(), names.end());
    const auto near = nearest_name(option, known);
    // With no name near enough the hint is empty, and the message stands without it.
    return near ? "; did you mean " + *near + "?" : "";
}

// A stray word gets the same message as an option that does not exist. The hint is handed over as
// a function and not as text, because the text depends on what was typed; it also means that the
// table is not built while this constant is being set up.
const options::CommandLineWords words{
    .unknown = "{}: unknown option",
    .not_an_option = "{}: unknown option",
    .needs_value = "{}: needs a value",
    .takes_no_value = "{}: takes no value",
    .unknown_hint = option_hint,
};

// The first option given but those of `allowed`.
std::optional<std::string> first_but(const std::vector<std::string>& given,
                                     std::initializer_list<std::string_view> allowed) {
    // The names are compared with their dashes, so the allowed list must be written with them too.
    // The search follows the order of the command line: with --mute and then --wav both out of
    // place, --mute is the one returned.
    for (const std::string& option : given) {
        if (std::find(allowed.begin(), allowed.end(), option) == allowed.end()) {
            return option;
        }
    }
    return std::nullopt;
}

}  // namespace

const std::vector<std::string>& option_groups() { return group_order; }

const std::vector<options::Option<Options>>& option_table() {
    // Built on the first call and kept until the program ends, so the reference stays good. Being
    // local, it does not depend on the order in which other files set up their own globals, and
    // the language makes its first use sound from several threads.
    static const std::vector<Option> table = make_table();
    return table;
}

// The order of the steps matters. The values are read first, then the bindings are made of them.
// After that the modes that stand alone, --submit, --check and --scores-list, are tested against a
// list of what may go with them and return early, so the tests further down see only runs of the
// game.
Options parse_options(const std::vector<std::string>& arguments, OptionsCheck check) {
    Options options;
    options.given = options::parse_command_line(arguments, option_table(), words, options);
    // A request for help or the version wins over wrong combinations and over bad key lists: the
    // function returns before bindings is filled. A value that a set function refuses still
    // throws, since that happens in the parse above.
    if (options.help || options.help_all || options.version) {
        return options;
    }
    // Needs the complete Options, as the set and the lists over it can come in any order.
    options.bindings = bindings_of(options, check);
    // Here every value has been read, but nothing is said yet about which options go together:
    // --until without --headless, for example, passes.
    if (check == OptionsCheck::values_only) {
        return options;
    }
    if (options.submit_file) {
        // --server may stay because main falls back on it when --submit was given no URL of its
        // own. Any other option is named in the message: with --mute added, it says "--mute: not
        // with --submit".
        if (const auto other = first_but(options.given, {"--submit", "--server", "--config"})) {
            throw UsageError(*other + ": not with --submit");
        }
        return options;
    }
    if (options.check) {
        // A recording replayed on its own: nothing else of a run means anything to it.
        if (const auto other =
                first_but(options.given, {"--check", "--max-clock", "--max-cpu-seconds"})) {
            throw UsageError(*other + ": not with --check");
        }
        return options;
    }
    // Reached only without --check, whose branch has returned by now. When both limits were given,
    // the message names --max-clock.
    if (options.check_max_clock || options.check_max_cpu_seconds) {
        throw UsageError(
            std::string(options.check_max_clock ? "--max-clock" : "--max-cpu-seconds") +
            ": only with --check");
    }
    if (options.check_max_clock || options.check_max_cpu_seconds) {
        throw UsageError(
            std::string(options.check_max_clock ? "--max-clock" : "--max-cpu-seconds") +
            ": only with --check");
    }
    if (options.scores_list) {
        // A look at the record and nothing else: of the other options only --scores means
        // anything to it.
        if (const auto other =
                first_but(options.given, {"--scores", "--scores-list", "--config"})) {
            throw UsageError(*other + ": not with --scores-list");
        }
        return options;
    }

    const bool headless = options.front_end == FrontEndChoice::headless;
    // Asks whether --until was given, not what it says: --until 0 is accepted. The test comes
    // before those of the single options, so a headless run without it is always told this first.
    if (headless && !options.until) {
        throw UsageError("--headless: needs --until T, the clock at which the run stops");
    }
    // Refuses an option that was given although the run is not headless. The flag for given is
    // worked out by the caller, as some of these are optionals and others could be plain switches.
    auto headless_only = [&](bool given, const char* name) {
        if (given && !headless) {
            throw UsageError(std::string(name) + ": only with --headless");
        }
    };
    // These calls go in a fixed order and the first that fails throws, so with several options out
    // of place the one told depends on the order here and not on the command line's.
    headless_only(options.until.has_value(), "--until");
    headless_only(options.input.has_value(), "--input");
    if (!headless && options.dump && *options.dump == "-") {
        // Standard output is where the terminal draws the game.
        throw UsageError("--dump: - (standard output) only with --headless");
    }
    headless_only(options.wav.has_value(), "--wav");
    headless_only(options.screenshot.has_value(), "--screenshot");
    headless_only(options.video.has_value(), "--video");
    // A --video outside a headless run was refused just above, so what is left to catch is a video
    // setting with no video to apply to. If both settings were given, --video-lossless is named.
    if (!options.video && (options.video_scale || options.video_lossless)) {
        throw UsageError(
            std::string(options.video_lossless ? "--video-lossless" : "--video-scale") +
            ": only with --video");
    }
    // The reverse of headless_only, for options that need a player or a screen.
    auto interactive_only = [&](bool given, const char* name) {
        if (given && headless) {
            throw UsageError(std::string(name) + ": not with --headless");
        }
    };
    // By this point --video implies a headless run. Both options are fine on their own, so only
    // the pair is refused.
    if (options.video && options.look.crt) {
        // The tube's scanlines are drawn for a screen's own lines: scaled into a video's
        // they would only shimmer.
        throw UsageError("--crt: not drawn in a video (--screenshot draws it)");
    }
    interactive_only(options.replay.has_value(), "--replay");
    interactive_only(options.font.has_value(), "--font");
    interactive_only(options.hold_free, "--hold-free");
    // The same condition as interactive_only, written out so that the message can point to --wav.
    if (options.mute && headless) {
        throw UsageError("--mute: not with --headless, which plays no sound (--wav writes it)");
    }
    return options;
}

// Gives the first screen of help, or with all set every option and the exit statuses. The listing
// comes from the table, but the keys named in the paragraphs are written by hand and have to be
// kept in step with the game's.
std::string usage_text(bool all) {
    // Wraps at the width of the option listing, with no indent on the first line or the ones after
    // it, so that prose and listing line up.
    const auto paragraph = [](const std::string& text) {
        return options::wrapped(text, 0, 0, options::help_width);
    };
    std::string text =
        "Usage: zemvo [OPTION]...\n" +
        paragraph("Play Zemvo, the mould-fighting arcade game, in a window or a terminal.") + "\n" +
        paragraph(
            "Keys: arrows move, Space fires, Q and W turn, F1 auto-fire, F10 "
            "pause; any key but Enter leaves the title, 1 or 2 the players, "
            "four characters a top-ten name. Ctrl+C quits (Ctrl+Q too in the "
            "window), Ctrl+M mutes (Ctrl+S in a terminal).") +
        "\n";
    // Passing all on lets help_listing choose between the entries meant for the first screen and
    // the whole table.
    text += options::help_listing(options::help_entries(option_table()), group_order, all);
    if (!all) {
        return text +
               "Every option (--headless --until T, --video ...): zemvo --help-all; man zemvo\n";
    }
    return text + "\n" +
           paragraph(
               "In the window, Ctrl+Q or Ctrl+C quits as closing it does (a name not yet "
               "confirmed is not saved); in the terminal, Ctrl+C. Ctrl+M turns the sound "
               "off and on in the window, Ctrl+S in the terminal.") +
           "\nExit status: 0 done, 1 a runtime failure, 2 bad usage or bad input.\n";
}

// Names a setting the way the user gave it, for the start of a message. key comes without dashes.
// If from_file has it, the place stored there goes in front, as in "PLACE: font"; if not, it is
// taken to be from the command line and becomes "--font".
std::string setting_said(const Options& options, std::string_view key) {
    if (const auto found = options.from_file.find(key); found != options.from_file.end()) {
        return found->second + ": " + std::string(key);
    }
    return "--" + std::string(key);
}

std::string version_text() { return std::string("zemvo ") + ZEMVO_VERSION + "\n"; }

}  // namespace zemvo
