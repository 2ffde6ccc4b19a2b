// SPDX-License-Identifier: GPL-2.0-or-later
#include "frontends/terminal/input_decoder.hpp"

#include <array>

#include "machine/pc/scan_codes.hpp"

namespace zemvo::terminal {

namespace {

// Turns raw terminal bytes into key events and other events. Bytes gather in pending_, and
// decode_one takes one unit at a time off its front: a plain byte, a CSI or SS3 sequence, or a
// lone Esc. A result of 0 bytes used means the sequence is incomplete, so feed keeps the rest for
// the next call. Since a lone Esc looks like the start of a sequence, the caller must also call
// expire once deadline has passed, or that key is never reported. The lookup functions return make
// code 0 for "no such key", and no key event is sent for it.
constexpr char esc = '\x1b';

// The keypad's digits 0 to 9, in the order of the characters.
constexpr std::array<std::uint8_t, 10> keypad_digits{
    scan::insert,   scan::end,   scan::down, scan::page_down, scan::left,
    scan::keypad_5, scan::right, scan::home, scan::up,        scan::page_up};

// F1 to F10 are reached by counting up from scan::f1, so this relies on those codes being
// consecutive; F11 and F12 are looked up by name. Any number above 11 gives F12, so callers must
// keep to 1 to 12.
constexpr std::uint8_t f_key(int number) {
    return number <= 10 ? static_cast<std::uint8_t>(scan::f1 + number - 1)
                        : (number == 11 ? scan::f11 : scan::f12);
}

// One parameter of a CSI sequence: numbers separated by colons, absent ones 0.
struct Field {
    std::array<std::uint32_t, 3> values{};
    // Tells a number that was left out from one sent as 0, since both leave 0 in `values`.
    std::array<bool, 3> given{};
};

// Semicolons move to the next field and colons to the next number within it: "1;5:3" gives
// fields[0].values[0] = 1, fields[1].values[0] = 5 and fields[1].values[1] = 3. Fields or numbers
// past the third are skipped, as are characters that are neither digits nor separators.
std::array<Field, 3> parse_fields(std::string_view params) {
    std::array<Field, 3> fields{};
    std::size_t field = 0;
    std::size_t sub = 0;
    for (const char c : params) {
        if (c == ';') {
            ++field;
            sub = 0;
        } else if (c == ':') {
            ++sub;
        } else if (c >= '0' && c <= '9' && field < fields.size() && sub < 3) {
            std::uint32_t& value = fields[field].values[sub];
            // Stops taking digits before the value can overflow: the largest value let through is
            // 9999999, which grows to at most 99999999 and fits in 32 bits. Further digits are
            // ignored.
            if (value < 10000000U) {
                value = value * 10 + static_cast<std::uint32_t>(c - '0');
            }
            fields[field].given[sub] = true;
        }
    }
    return fields;
}

// The key of a sequence ending in a letter: the cursor keys and the first function keys.
std::uint8_t make_of_letter_final(char final_byte) {
    // Used for both CSI and SS3 sequences, so a new letter here takes effect in both.
    switch (final_byte) {
    case 'A':
        return scan::up;
    case 'B':
        return scan::down;
    case 'C':
        return scan::right;
    case 'D':
        return scan::left;
    case 'E':
        return scan::keypad_5;
    case 'H':
        return scan::home;
    case 'F':
        return scan::end;
    case 'P':
        return f_key(1);
    case 'Q':
        return f_key(2);
    case 'R':
        return f_key(3);
    case 'S':
        return f_key(4);
    default:
        return 0;
    }
}

// The key of a sequence ending in a tilde, by its number.
std::uint8_t make_of_tilde_number(std::uint32_t number) {
    switch (number) {
    case 1:
    case 7:
        return scan::home;
    case 2:
        return scan::insert;
    case 3:
        return scan::del;
    case 4:
    case 8:
        return scan::end;
    case 5:
        return scan::page_up;
    case 6:
        return scan::page_down;
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
        // 11 to 15 are F1 to F5. The numbering skips 16, so the next group subtracts 11 instead:
        // 17 gives F6 and 21 gives F10.
        return f_key(static_cast<int>(number) - 10);
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
        return f_key(static_cast<int>(number) - 11);
    case 23:
        return scan::f11;
    case 24:
        return scan::f12;
    default:
        return 0;
    }
}

// The key after ESC O: cursor keys, F1 to F4, and the keypad in application mode.
std::uint8_t make_of_ss3(char final_byte) {
    if (final_byte >= 'p' && final_byte <= 'y') {
        // 'p' stands for digit 0, so 'r' has index 2 and gives the down key. The digits come out
        // as the keys that share their place on the keypad.
        return keypad_digits[static_cast<std::size_t>(final_byte - 'p')];
    }
    switch (final_byte) {
    case 'M':
        return scan::enter;
    case 'j':
        return scan::keypad_star;
    case 'k':
        return scan::keypad_plus;
    case 'm':
        return scan::keypad_minus;
    case 'n':
        return scan::del;
    case 'o':
        return scan::slash;
    default:
        // The cursor keys and F1 to F4 use the same letters here as in CSI sequences. None of them
        // is among the letters handled above.
        return make_of_letter_final(final_byte);
    }
}

InputEvent key_event(std::uint8_t make, KeyAction action) {
    InputEvent event;
    event.kind = InputEvent::Kind::key;
    event.make = make;
    event.action = action;
    return event;
}

InputEvent plain_event(InputEvent::Kind kind) {
    InputEvent event;
    event.kind = kind;
    return event;
}

}  // namespace

std::uint8_t make_of_character(std::uint32_t character) {
    // The US layout, row by row: each key with its character and its shifted one.
    struct KeyChars {
        char plain;
        char shifted;
        std::uint8_t make;
    };
    // clang-format off
    static constexpr std::array<KeyChars, 47> keys{{
        {'1', '!', scan::digit_1}, {'2', '@', scan::digit_2}, {'3', '#', scan::digit_3},
        {'4', '$', scan::digit_4}, {'5', '%', scan::digit_5}, {'6', '^', scan::digit_6},
        {'7', '&', scan::digit_7}, {'8', '*', scan::digit_8}, {'9', '(', scan::digit_9},
        {'0', ')', scan::digit_0}, {'-', '_', scan::minus}, {'=', '+', scan::equals},
        {'q', 'Q', scan::q}, {'w', 'W', scan::w}, {'e', 'E', scan::e}, {'r', 'R', scan::r},
        {'t', 'T', scan::t}, {'y', 'Y', scan::y}, {'u', 'U', scan::u}, {'i', 'I', scan::i},
        {'o', 'O', scan::o}, {'p', 'P', scan::p}, {'[', '{', scan::left_bracket},
        {']', '}', scan::right_bracket},
        {'a', 'A', scan::a}, {'s', 'S', scan::s}, {'d', 'D', scan::d}, {'f', 'F', scan::f},
        {'g', 'G', scan::g}, {'h', 'H', scan::h}, {'j', 'J', scan::j}, {'k', 'K', scan::k},
        {'l', 'L', scan::l}, {';', ':', scan::semicolon}, {'\'', '"', scan::apostrophe},
        {'`', '~', scan::grave},
        {'\\', '|', scan::backslash}, {'z', 'Z', scan::z}, {'x', 'X', scan::x}, {'c', 'C', scan::c},
        {'v', 'V', scan::v}, {'b', 'B', scan::b}, {'n', 'N', scan::n}, {'m', 'M', scan::m},
        {',', '<', scan::comma}, {'.', '>', scan::period}, {'/', '?', scan::slash},
    }};
    // clang-format on
    if (character == ' ') {
        return scan::space;
    }
    // Both characters of a key give the same make code, so the shift state is lost: 'a' and 'A'
    // both give scan::a, and no Shift event is made.
    for (const KeyChars& key : keys) {
        if (character == static_cast<unsigned char>(key.plain) ||
            character == static_cast<unsigned char>(key.shifted)) {
            return key.make;
        }
    }
    // Control codes and characters outside the table end up here, and callers send no event for 0.
    return 0;
}

std::uint8_t make_of_kitty_code(std::uint32_t code) {
    switch (code) {
    case 27:
        return scan::esc;
    case 13:
        return scan::enter;
    case 9:
        return scan::tab;
    case 127:
    case 8:
        return scan::backspace;
    case 57358:
        return scan::caps_lock;
    case 57359:
        return scan::scroll_lock;
    case 57360:
        return scan::num_lock;
    case 57361:  // Print Screen shares its key with the keypad's asterisk on the PC
    case 57411:
        return scan::keypad_star;
    case 57409:
        return scan::del;  // keypad point
    case 57410:
        return scan::slash;
    case 57412:
        return scan::keypad_minus;
    case 57413:
        return scan::keypad_plus;
    case 57414:
        return scan::enter;
    case 57415:
        return scan::equals;
    case 57417:
        return scan::left;
    case 57418:
        return scan::right;
    case 57419:
        return scan::up;
    case 57420:
        return scan::down;
    case 57421:
        return scan::page_up;
    case 57422:
        return scan::page_down;
    case 57423:
        return scan::home;
    case 57424:
        return scan::end;
    case 57425:
        return scan::insert;
    case 57426:
        return scan::del;
    case 57427:
        return scan::keypad_5;
    case 57441:
        return scan::left_shift;
    case 57447:
        return scan::right_shift;
    case 57442:
    case 57448:
        return scan::ctrl;
    case 57443:
    case 57449:
        return scan::alt;
    default:
        break;
    }
    if (code >= 57399 && code <= 57408) {
        // The ten keypad digits have consecutive codes in the order of the table: 57401 gives
        // index 2, the down key.
        return keypad_digits[code - 57399];
    }
    if (code < 128) {
        return make_of_character(code);
    }
    return 0;
}

void InputDecoder::feed(std::string_view bytes, wall_clock::time_point now,
                        std::vector<InputEvent>& out) {
    if (bytes.empty()) {
        return;
    }
    pending_ += bytes;
    // The wait is counted from the latest bytes, not from the start of the sequence, so each piece
    // that arrives gives a slow sequence the full timeout again.
    pending_since_ = now;
    while (!pending_.empty()) {
        const std::size_t used = decode_one(pending_, false, out);
        if (used == 0) {
            // The incomplete sequence stays in pending_, and the next call decodes it again from
            // its first byte with the new bytes added.
            break;
        }
        pending_.erase(0, used);
    }
}

void InputDecoder::expire(wall_clock::time_point now, std::vector<InputEvent>& out) {
    if (pending_.empty() || now - pending_since_ < escape_timeout) {
        return;
    }
    while (!pending_.empty()) {
        // With the flag set, decode_one uses at least one byte, so the loop ends. A stranded "ESC
        // [" becomes the Esc key and then the left bracket key.
        pending_.erase(0, decode_one(pending_, true, out));
    }
}

std::optional<InputDecoder::wall_clock::time_point> InputDecoder::deadline() const {
    if (pending_.empty()) {
        return std::nullopt;
    }
    // The same limit that expire tests: a call made exactly at this time already acts.
    return pending_since_ + escape_timeout;
}

std::size_t InputDecoder::decode_one(std::string_view bytes, bool at_end_is_final,
                                     std::vector<InputEvent>& out) {
    // Reads the first byte unchecked, so `bytes` must not be empty; both callers loop only while
    // pending_ holds something.
    if (bytes[0] != esc) {
        decode_plain(static_cast<std::uint8_t>(bytes[0]), out);
        return 1;
    }
    std::size_t used = 0;
    if (bytes.size() >= 2 && bytes[1] == '[') {
        used = decode_csi(bytes, out);
    } else if (bytes.size() >= 2 && bytes[1] == 'O') {
        if (bytes.size() >= 3) {
            if (const std::uint8_t make = make_of_ss3(bytes[2]); make != 0) {
                out.push_back(key_event(make, kitty_ ? KeyAction::press : KeyAction::tap));
            }
            // All three bytes are used even when the last names no key, so an unknown sequence
            // doesn't turn into typed characters. With only two bytes there, `used` stays 0 and
            // the decoder waits.
            used = 3;
        }
    } else if (bytes.size() >= 2) {
        // Esc and then something that starts no sequence: the Esc key, and that is typed
        // after it.
        out.push_back(key_event(scan::esc, KeyAction::tap));
        // Only the Esc is used, so the next byte is decoded afresh. It may itself be an Esc that
        // starts a real sequence.
        return 1;
    }
    if (used == 0 && at_end_is_final) {
        // Nothing more is coming: the Esc key, and what followed it counts as typed.
        out.push_back(key_event(scan::esc, KeyAction::tap));
        return 1;
    }
    return used;
}

std::size_t InputDecoder::decode_csi(std::string_view bytes, std::vector<InputEvent>& out) {
    std::size_t at = 2;
    // The Linux console's F1 to F5: ESC [ [ A to E.
    if (at < bytes.size() && bytes[at] == '[') {
        if (at + 1 >= bytes.size()) {
            return 0;
        }
        const char final_byte = bytes[at + 1];
        if (final_byte >= 'A' && final_byte <= 'E') {
            out.push_back(key_event(f_key(final_byte - 'A' + 1), KeyAction::tap));
        }
        // Four bytes in all. An unknown letter is used up without an event.
        return at + 2;
    }
    // Parameter bytes come first, then intermediate bytes, then one final byte. This order lets
    // the end of a sequence be found even when its meaning is unknown.
    while (at < bytes.size() && bytes[at] >= 0x30 && bytes[at] <= 0x3F) {
        ++at;
    }
    while (at < bytes.size() && bytes[at] >= 0x20 && bytes[at] <= 0x2F) {
        ++at;
    }
    if (at >= bytes.size()) {
        // Still arriving, unless it has grown past any sequence worth waiting for.
        return bytes.size() > longest_sequence ? bytes.size() : 0;
    }
    const char final_byte = bytes[at];
    if (final_byte < 0x40 || final_byte > 0x7E) {
        // The breaking byte is left for the next round, so an Esc that interrupts a sequence still
        // starts its own.
        return at;  // broken off: dropped up to the byte that broke it
    }
    const std::string_view params = bytes.substr(2, at - 2);
    const std::size_t used = at + 1;

    if (!params.empty() &&
        (params[0] == '<' || params[0] == '=' || params[0] == '>' || params[0] == '?')) {
        if (params[0] == '?' && final_byte == 'u') {
            InputEvent event = plain_event(InputEvent::Kind::keyboard_flags);
            event.flags = static_cast<int>(parse_fields(params.substr(1))[0].values[0]);
            out.push_back(event);
        } else if (params[0] == '?' && final_byte == 'c') {
            out.push_back(plain_event(InputEvent::Kind::device_attributes));
        }
        // Other private sequences are used up silently; otherwise their characters would be read
        // as typed keys.
        return used;
    }
    if (params.empty() && final_byte == 'I') {
        out.push_back(plain_event(InputEvent::Kind::focus_in));
        return used;
    }
    if (params.empty() && final_byte == 'O') {
        out.push_back(plain_event(InputEvent::Kind::focus_out));
        return used;
    }

    const std::array<Field, 3> fields = parse_fields(params);
    std::uint32_t code = fields[0].values[0];
    // Modifiers are sent as 1 plus a bit mask, so a missing field means 1, no modifier held.
    const std::uint32_t modifiers = fields[1].given[0] ? fields[1].values[0] : 1;
    KeyAction action = kitty_ ? KeyAction::press : KeyAction::tap;
    // An explicit event type overrides the default, whether or not kitty_ is set. For example, ESC
    // [ 1 ; 1 : 3 A is the release of the up key.
    if (fields[1].given[1]) {
        switch (fields[1].values[1]) {
        case 2:
            action = KeyAction::repeat;
            break;
        case 3:
            action = KeyAction::release;
            break;
        default:
            action = KeyAction::press;
            break;
        }
    }

    std::uint8_t make = 0;
    bool by_code = false;
    if (final_byte == 'u') {
        by_code = true;
    } else if (final_byte == '~' && code == 27 && fields[2].given[0]) {
        // xterm's modifyOtherKeys form: ESC [ 27 ; modifiers ; code ~.
        code = fields[2].values[0];
        by_code = true;
    } else if (final_byte == '~') {
        make = make_of_tilde_number(code);
    } else if (final_byte == 'Z') {
        make = scan::tab;  // Shift+Tab
    } else {
        make = make_of_letter_final(final_byte);
    }
    if (by_code) {
        // Bit 4 of the mask is Ctrl: 5 - 1 = 4 has it set. The test for at least 1 matters because
        // 0 - 1 would wrap round to all bits set and look like Ctrl.
        const bool ctrl = modifiers >= 1 && ((modifiers - 1) & 4U) != 0;
        if (ctrl && (code == 'c' || code == 'C')) {
            if (action != KeyAction::release) {
                out.push_back(plain_event(InputEvent::Kind::quit));
            }
            // Returns on a release too, so the C key never shows up as a release without its
            // press.
            return used;
        }
        if (ctrl && (code == 's' || code == 'S')) {
            // Repeats are left out, since holding the keys down would otherwise switch the sound
            // off and on again and again.
            if (action == KeyAction::press || action == KeyAction::tap) {
                out.push_back(plain_event(InputEvent::Kind::mute));
            }
            return used;
        }
        if (ctrl && (code == 'z' || code == 'Z')) {
            if (action == KeyAction::press || action == KeyAction::tap) {
                out.push_back(plain_event(InputEvent::Kind::suspend));
            }
            return used;
        }
        // Reached only when no shortcut matched. Other modifiers are dropped here, and the key is
        // reported by its code alone.
        make = make_of_kitty_code(code);
    }
    if (make != 0) {
        out.push_back(key_event(make, action));
    }
    return used;
}

void InputDecoder::decode_plain(std::uint8_t byte, std::vector<InputEvent>& out) {
    // The cases must come before the Ctrl range below, which also covers 0x08, 0x09, 0x0A and
    // 0x0D: without them Backspace, Tab and Enter would come out as the letters H, I, J and M.
    switch (byte) {
    case 0x03:
        out.push_back(plain_event(InputEvent::Kind::quit));
        return;
    case 0x1A:
        out.push_back(plain_event(InputEvent::Kind::suspend));
        return;
    case 0x13:
        // Ctrl+S: flow control is off, and the game has no use for Ctrl with S.
        out.push_back(plain_event(InputEvent::Kind::mute));
        return;
    case 0x08:
    case 0x7F:
        out.push_back(key_event(scan::backspace, KeyAction::tap));
        return;
    case 0x09:
        out.push_back(key_event(scan::tab, KeyAction::tap));
        return;
    case 0x0A:
    case 0x0D:
        out.push_back(key_event(scan::enter, KeyAction::tap));
        return;
    default:
        break;
    }
    if (byte >= 0x01 && byte <= 0x1A) {
        // Ctrl and a letter: the PC would see the letter's key.
        out.push_back(key_event(make_of_character(byte + 0x60U), KeyAction::tap));
        return;
    }
    // Characters outside ASCII (the bytes of UTF-8 sequences) have no key on the PC.
    if (const std::uint8_t make = byte < 0x80 ? make_of_character(byte) : 0; make != 0) {
        // A tap even with the kitty protocol on, because a plain byte carries no release.
        out.push_back(key_event(make, KeyAction::tap));
    }
}

}  // namespace zemvo::terminal
