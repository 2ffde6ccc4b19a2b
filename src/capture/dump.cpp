// SPDX-License-Identifier: GPL-2.0-or-later
#include "capture/dump.hpp"

#include <array>
#include <string_view>
#include <type_traits>

#include "machine/pc/machine.hpp"
#include "machine/stores/hex.hpp"
#include "screen/world.hpp"

namespace zemvo {

namespace {

class Json {
public:
    void key(std::string_view name) {
        separate();
        out_ += '"';
        out_ += name;
        out_ += "\":";
        fresh_ = true;
    }
    template <typename T>
    void number(T value) {
        separate();
        if constexpr (std::is_signed_v<T>) {
            out_ += std::to_string(static_cast<long long>(value));
        } else {
            out_ += std::to_string(static_cast<unsigned long long>(value));
        }
    }
    template <typename T, std::size_t N>
    void array(const std::array<T, N>& values) {
        open('[');
        for (const T& v : values) {
            number(v);
        }
        close(']');
    }
    void hex(const std::uint8_t* bytes, std::size_t size) {
        separate();
        out_ += '"';
        append_hex(out_, std::span(bytes, size));
        out_ += '"';
    }
    void open(char bracket) {
        separate();
        out_ += bracket;
        fresh_ = true;
    }
    void close(char bracket) {
        out_ += bracket;
        fresh_ = false;
    }
    std::string text() && { return std::move(out_) + "\n"; }

private:
    void separate() {
        if (!fresh_) {
            out_ += ',';
        }
        fresh_ = false;
    }
    std::string out_;
    bool fresh_ = true;
};

}  // namespace

std::string dump_json(const World& world) {
    const Machine& machine = world.machine;
    const WorldState& s = world.state;
    Json j;
    j.open('{');
    j.key("clock");
    j.number(machine.clock());
    j.key("page");
    j.hex(world.page.bytes().data(), world.page.bytes().size());
    j.key("cursor");
    j.open('{');
    j.key("row");
    j.number(machine.cursor_position().row);
    j.key("column");
    j.number(machine.cursor_position().column);
    j.close('}');
    j.key("beeps");
    j.number(machine.beeps_started());
    j.key("queue");
    j.open('[');
    const KeyQueue& queue = machine.key_queue();
    for (auto slot = queue.head; slot != queue.tail; slot = next_queue_slot(slot)) {
        j.number(queue.at(slot));
    }
    j.close(']');

    j.key("world");
    j.open('{');
    j.key("curtain_depth");
    j.array(s.curtain_depth);
    j.key("held_keys");
    j.array(s.held_keys);
    j.key("score");
    j.number(s.score);
    j.key("high_score");
    j.number(s.high_score);
    j.key("mould_count");
    j.number(s.mould_count);
    j.key("auto_fire");
    j.number(s.auto_fire);
    j.key("rng_state");
    j.number(s.rng_state);
    j.key("direction_deltas");
    j.array(WorldState::direction_deltas);
    j.key("facing_glyphs");
    j.array(WorldState::facing_glyphs);
    j.key("spark_positions");
    j.array(s.spark_positions);
    j.key("heart_pos");
    j.number(s.heart_pos);
    j.key("player_pos");
    j.number(s.player_pos);
    j.key("club_pos");
    j.number(s.club_pos);
    j.key("shot_pos");
    j.number(s.shot_pos);
    j.key("smiley_pos");
    j.number(s.smiley_pos);
    j.key("club_step");
    j.number(s.club_step);
    j.key("shot_step");
    j.number(s.shot_step);
    j.key("facing");
    j.number(s.facing);
    j.key("status_template");
    j.array(WorldState::status_template);
    j.key("lives");
    j.number(s.lives);
    j.key("bonus_threshold");
    j.number(s.bonus_threshold);
    j.key("heart_active");
    j.number(s.heart_active);
    j.key("smiley_active");
    j.number(s.smiley_active);
    j.key("player_dead");
    j.number(s.player_dead);
    j.key("number_text");
    j.array(s.number_text);
    j.key("powers_of_ten");
    j.array(WorldState::powers_of_ten);
    j.key("hs_scores");
    j.array(s.hs_scores);
    j.key("hs_names");
    j.open('[');
    for (const auto& name : s.hs_names) {
        j.array(name);
    }
    j.close(']');
    j.key("current_player");
    j.number(s.current_player);
    j.key("last_player");
    j.number(s.last_player);
    j.key("saved_scores");
    j.array(s.saved_scores);
    j.key("saved_thresholds");
    j.array(s.saved_thresholds);
    j.key("saved_lives");
    j.array(s.saved_lives);
    j.key("record_block");
    j.hex(s.record_block.data(), s.record_block.size());
    j.close('}');
    j.close('}');
    return std::move(j).text();
}

}  // namespace zemvo
