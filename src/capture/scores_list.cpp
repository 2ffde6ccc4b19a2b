// SPDX-License-Identifier: GPL-2.0-or-later
#include "capture/scores_list.hpp"

#include <cstdio>
#include <filesystem>
#include <optional>

#include "machine/stores/file_store.hpp"
#include "render/font.hpp"
#include "scores/record.hpp"

namespace zemvo {

namespace {

// Prints the record's best scores as text, falling back to the built-in table when no record can
// be read. print_scores_list fetches the block through a FileBlockStore, or explains on `err` why
// it could not and takes the default block. Either way the block goes to scores_table, which
// unpacks it into a WorldState and has name_as_shown draw each name.
constexpr std::size_t shown_slots = 10;

// The glyph of one code page 437 character, as the title screen shows it.
void append_glyph(std::string& text, std::uint8_t code) { text += cp437_text(code); }

// The nearest existing place above `path`, when it is not a folder: an XDG_DATA_HOME that
// names a file, say. The record cannot be made there, which is not the same as "not yet".
std::optional<std::string> file_in_the_way(const std::string& path) {
    namespace fs = std::filesystem;
    std::error_code error;
    // Climbs from the parent folder until something exists. A relative path runs out at an empty
    // parent, which ends the loop.
    for (fs::path above = fs::path(path).parent_path(); !above.empty();
         above = above.parent_path()) {
        const fs::file_status status = fs::status(above, error);
        if (fs::exists(status)) {
            return fs::is_directory(status) ? std::nullopt : std::optional(above.string());
        }
        // The root is its own parent, so without this stop the loop would never end.
        if (above == above.root_path()) {
            break;
        }
    }
    return std::nullopt;
}

}  // namespace

std::string name_as_shown(const std::array<std::uint8_t, hs_name_length>& name) {
    std::string text;
    // Starting at 1 keeps the first character even when it is 0. The codes 'A', 'B', 0, 'C' stop
    // at 2 and give "AB" and two blanks.
    std::size_t shown = 1;
    while (shown < name.size() && name[shown] != 0) {
        ++shown;
    }
    for (std::size_t i = 0; i < name.size(); ++i) {
        append_glyph(text, i < shown ? name[i] : 0x20);
    }
    return text;
}

std::string scores_table(const Block& block) {
    WorldState state;
    take_table(state, block);
    std::string table = " #  Score  Name\n";
    for (std::size_t slot = 0; slot < shown_slots; ++slot) {
        char numbers[32];
        std::snprintf(numbers, sizeof numbers, "%2zu  %5u  ", slot + 1,
                      static_cast<unsigned>(state.hs_scores[slot]));
        std::string line = numbers + name_as_shown(state.hs_names[slot]);
        // Drops the name's padding; the slot number keeps the line from ever being trimmed to
        // nothing.
        line.erase(line.find_last_not_of(' ') + 1);
        table += line + '\n';
    }
    return table;
}

int print_scores_list(const std::string& path, std::ostream& out, std::ostream& err) {
    Block block{};
    bool read = false;
    if (!path.empty()) {
        FileBlockStore store(path);
        read = read_record_block([&store](Block& into) { return store.read_block(into); }, block);
    }
    if (!read) {
        std::error_code error;
        if (path.empty()) {
            err << "zemvo: no place for a record (no absolute XDG_DATA_HOME, no HOME): the "
                   "built-in table\n";
        } else if (const auto file = file_in_the_way(path)) {
            err << "zemvo: no record can be at \"" << path << "\": \"" << *file
                << "\" is a file, not a folder: the built-in table\n";
        } else if (!std::filesystem::exists(path, error) && !error) {
            err << "zemvo: no record at \"" << path << "\" yet: the built-in table\n";
        } else {
            err << "zemvo: cannot read the record \"" << path
                << "\" (not a file of 512 bytes, or unreadable): the built-in table\n";
        }
        block = default_record_block();
    }
    out << scores_table(block);
    // Buffered output can fail as late as the flush, so the stream is tested after it.
    out.flush();
    if (!out) {
        err << "zemvo: --scores-list: cannot write the table\n";
        return 1;
    }
    return 0;
}

}  // namespace zemvo
