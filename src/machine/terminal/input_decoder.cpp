// SPDX-License-Identifier: GPL-2.0-or-later
#include "machine/terminal/input_decoder.hpp"

#include <array>

namespace zemvo::terminal {

namespace {

// Turns the byte stream of a terminal into key, quit, suspend, focus and terminal-reply events,
// naming keys by PC make code. Bytes collect in pending_, and feed takes whole items off its front
// through decode_one, which hands ESC [ sequences to decode_csi and bytes other than Esc to
// decode_plain. A lone Esc looks just like the start of a sequence, so an unfinished one stays in
// pending_ until more bytes come or expire finds the timeout over. The caller therefore has to
// call expire once deadline has passed, or a typed Esc would wait for the next key. Throughout the
// tables, make code 0 means that there is no such key.
constexpr char esc = '\x1b';

// Make codes of the keys that have no character.
constexpr std::uint8_t make_escape = 0x01;
constexpr std::uint8_t make_backspace = 0x0E;
constexpr std::uint8_t make_tab = 0x0F;
constexpr std::uint8_t make_enter = 0x1C;
constexpr std::uint8_t make_ctrl = 0x1D;
constexpr std::uint8_t make_left_shift = 0x2A;
constexpr std::uint8_t make_right_shift = 0x36;
constexpr std::uint8_t make_keypad_star = 0x37;
constexpr std::uint8_t make_alt = 0x38;
constexpr std::uint8_t make_caps_lock = 0x3A;
constexpr std::uint8_t make_f1 = 0x3B;
constexpr std::uint8_t make_num_lock = 0x45;
constexpr std::uint8_t make_scroll_lock = 0x46;
constexpr std::uint8_t make_home = 0x47;  // keypad 7
constexpr std::uint8_t make_up = 0x48;    // keypad 8
constexpr std::uint8_t make_page_up = 0x49;
constexpr std::uint8_t make_keypad_minus = 0x4A;
constexpr std::uint8_t make_left = 0x4B;
constexpr std::uint8_t make_keypad_5 = 0x4C;
constexpr std::uint8_t make_right = 0x4D;
constexpr std::uint8_t make_keypad_plus = 0x4E;
constexpr std::uint8_t make_end = 0x4F;
constexpr std::uint8_t make_down = 0x50;
constexpr std::uint8_t make_page_down = 0x51;
constexpr std::uint8_t make_insert = 0x52;
constexpr std::uint8_t make_delete = 0x53;
constexpr std::uint8_t make_f11 = 0x57;
constexpr std::uint8_t make_f12 = 0x58;
constexpr std::uint8_t make_slash = 0x35;
constexpr std::uint8_t make_equals = 0x0D;

// The keypad's digits 0 to 9, in the order of the characters.
constexpr std::array<std::uint8_t, 10> keypad_digits{
    make_insert,   make_end,   make_down, make_page_down, make_left,
    make_keypad_5, make_right, make_home, make_up,        make_page_up};

// F1 to F10 have consecutive make codes, F11 and F12 codes of their own: f_key(10) is 0x3B + 9 =
// 0x44, f_key(11) is 0x57. Numbers outside 1 to 12 are not checked for, so callers must stay in
// that range.
constexpr std::uint8_t f_key(int number) {
    return number <= 10 ? static_cast<std::uint8_t>(make_f1 + number - 1)
                        : (number == 11 ? make_f11 : make_f12);
}

// One parameter of a CSI sequence: numbers separated by colons, absent ones 0.
struct Field {
    std::array<std::uint32_t, 3> values{};
    // Tells a number that was sent as 0 from one that was left out, since both read as 0 in
    // `values`.
    std::array<bool, 3> given{};
};

// One pass with no failure: a semicolon moves to the next field, a colon to the next number within
// it, and other characters that are not digits are passed over. "97;5:3" gives 97 in the first
// field, and 5 and 3 in the second. Digits beyond the third field or the third number are dropped,
// so long input cannot write outside the arrays.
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
            // Stops taking digits once the value has eight of them, so it never exceeds 99999999
            // and cannot overflow 32 bits, whatever the terminal sends.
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
    switch (final_byte) {
    case 'A':
        return make_up;
    case 'B':
        return make_down;
    case 'C':
        return make_right;
    case 'D':
        return make_left;
    case 'E':
        return make_keypad_5;
    case 'H':
        return make_home;
    case 'F':
        return make_end;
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
    // The numbering has a gap at 16, hence the two offsets: 15 - 10 is F5 and 17 - 11 is F6. After
    // 21, which is F10, 22 is skipped as well.
    switch (number) {
    case 1:
    case 7:
        return make_home;
    case 2:
        return make_insert;
    case 3:
        return make_delete;
    case 4:
    case 8:
        return make_end;
    case 5:
        return make_page_up;
    case 6:
        return make_page_down;
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
        return f_key(static_cast<int>(number) - 10);
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
        return f_key(static_cast<int>(number) - 11);
    case 23:
        return make_f11;
    case 24:
        return make_f12;
    default:
        return 0;
    }
}

// The key after ESC O: cursor keys, F1 to F4, and the keypad in application mode.
std::uint8_t make_of_ss3(char final_byte) {
    // The letters p to y stand for the digits 0 to 9, so 'w' is index 7, the key shared by keypad
    // 7 and Home.
    if (final_byte >= 'p' && final_byte <= 'y') {
        return keypad_digits[static_cast<std::size_t>(final_byte - 'p')];
    }
    switch (final_byte) {
    case 'M':
        return make_enter;
    case 'j':
        return make_keypad_star;
    case 'k':
        return make_keypad_plus;
    case 'm':
        return make_keypad_minus;
    case 'n':
        return make_delete;
    case 'o':
        return make_slash;
    default:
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

// Searches both columns of the table, so 'a' and 'A' both give 0x1E: the result names the key
// alone, and whether Shift was held is lost. A character on no key gives 0.
std::uint8_t make_of_character(std::uint32_t character) {
    // The US layout, row by row: each key with its character and its shifted one.
    struct KeyChars {
        char plain;
        char shifted;
        std::uint8_t make;
    };
    static constexpr std::array<KeyChars, 47> keys{{
        {'1', '!', 0x02}, {'2', '@', 0x03},  {'3', '#', 0x04}, {'4', '$', 0x05}, {'5', '%', 0x06},
        {'6', '^', 0x07}, {'7', '&', 0x08},  {'8', '*', 0x09}, {'9', '(', 0x0A}, {'0', ')', 0x0B},
        {'-', '_', 0x0C}, {'=', '+', 0x0D},  {'q', 'Q', 0x10}, {'w', 'W', 0x11}, {'e', 'E', 0x12},
        {'r', 'R', 0x13}, {'t', 'T', 0x14},  {'y', 'Y', 0x15}, {'u', 'U', 0x16}, {'i', 'I', 0x17},
        {'o', 'O', 0x18}, {'p', 'P', 0x19},  {'[', '{', 0x1A}, {']', '}', 0x1B}, {'a', 'A', 0x1E},
        {'s', 'S', 0x1F}, {'d', 'D', 0x20},  {'f', 'F', 0x21}, {'g', 'G', 0x22}, {'h', 'H', 0x23},
        {'j', 'J', 0x24}, {'k', 'K', 0x25},  {'l', 'L', 0x26}, {';', ':', 0x27}, {'\'', '"', 0x28},
        {'`', '~', 0x29}, {'\\', '|', 0x2B}, {'z', 'Z', 0x2C}, {'x', 'X', 0x2D}, {'c', 'C', 0x2E},
        {'v', 'V', 0x2F}, {'b', 'B', 0x30},  {'n', 'N', 0x31}, {'m', 'M', 0x32}, {',', '<', 0x33},
        {'.', '>', 0x34}, {'/', '?', 0x35},
    }};
    // Space is the same with and without Shift, so it stands outside the table of pairs.
    if (character == ' ') {
        return 0x39;
    }
    for (const KeyChars& key : keys) {
        if (character == static_cast<unsigned char>(key.plain) ||
            character == static_cast<unsigned char>(key.shifted)) {
            return key.make;
        }
    }
    return 0;
}

// Keys with a number of their own come first, then the keypad digits as a range, and at last ASCII
// codes as characters. The order matters little for 8, 9, 13, 27 and 127, which the character
// table does not hold, but without their cases those keys would give 0.
std::uint8_t make_of_kitty_code(std::uint32_t code) {
    switch (code) {
    case 27:
        return make_escape;
    case 13:
        return make_enter;
    case 9:
        return make_tab;
    case 127:
    case 8:
        return make_backspace;
    case 57358:
        return make_caps_lock;
    case 57359:
        return make_scroll_lock;
    case 57360:
        return make_num_lock;
    case 57361:  // Print Screen shares its key with the keypad's asterisk on the PC
    case 57411:
        return make_keypad_star;
    case 57409:
        return make_delete;  // keypad point
    case 57410:
        return make_slash;
    case 57412:
        return make_keypad_minus;
    case 57413:
        return make_keypad_plus;
    case 57414:
        return make_enter;
    case 57415:
        return make_equals;
    case 57417:
        return make_left;
    case 57418:
        return make_right;
    case 57419:
        return make_up;
    case 57420:
        return make_down;
    case 57421:
        return make_page_up;
    case 57422:
        return make_page_down;
    case 57423:
        return make_home;
    case 57424:
        return make_end;
    case 57425:
        return make_insert;
    case 57426:
        return make_delete;
    case 57427:
        return make_keypad_5;
    case 57441:
        return make_left_shift;
    case 57447:
        return make_right_shift;
    // Both Ctrl keys give one make code, and so do both Alt keys below; only the Shift keys are
    // told apart.
    case 57442:
    case 57448:
        return make_ctrl;
    case 57443:
    case 57449:
        return make_alt;
    default:
        break;
    }
    // Ten codes in digit order: 57406 - 57399 = 7 picks the key of keypad 7.
    if (code >= 57399 && code <= 57408) {
        return keypad_digits[code - 57399];
    }
    if (code < 128) {
        return make_of_character(code);
    }
    return 0;
}

void InputDecoder::feed(std::string_view bytes, wall_clock::time_point now,
                        std::vector<InputEvent>& out) {
    // An empty read must not restart the timeout, or repeated ones could hold back a waiting Esc
    // for ever.
    if (bytes.empty()) {
        return;
    }
    pending_ += bytes;
    // The wait is counted from the latest bytes, not from the Esc, so a sequence that trickles in
    // gets the full timeout again after each piece.
    pending_since_ = now;
    while (!pending_.empty()) {
        const std::size_t used = decode_one(pending_, false, out);
        // Zero means an unfinished sequence: it stays at the front of pending_, and the next feed
        // decodes it again from its first byte.
        if (used == 0) {
            break;
        }
        pending_.erase(0, used);
    }
}

void InputDecoder::expire(wall_clock::time_point now, std::vector<InputEvent>& out) {
    if (pending_.empty() || now - pending_since_ < escape_timeout) {
        return;
    }
    // With `true`, decode_one uses up at least one byte each time, so this loop ends. A leftover
    // ESC [ becomes a tap of Esc and then a tap of the bracket key.
    while (!pending_.empty()) {
        pending_.erase(0, decode_one(pending_, true, out));
    }
}

std::optional<InputDecoder::wall_clock::time_point> InputDecoder::deadline() const {
    if (pending_.empty()) {
        return std::nullopt;
    }
    // Matches the test in expire, which goes ahead at exactly this moment, so a caller that wakes
    // then need not wait again.
    return pending_since_ + escape_timeout;
}

// Returns how many bytes it used from the front, whether or not they made an event; 0 comes back
// only when the sequence is unfinished and `at_end_is_final` is false. `bytes` must not be empty,
// as the first one is read unchecked.
std::size_t InputDecoder::decode_one(std::string_view bytes, bool at_end_is_final,
                                     std::vector<InputEvent>& out) {
    if (bytes[0] != esc) {
        decode_plain(static_cast<std::uint8_t>(bytes[0]), out);
        return 1;
    }
    std::size_t used = 0;
    if (bytes.size() >= 2 && bytes[1] == '[') {
        used = decode_csi(bytes, out);
    } else if (bytes.size() >= 2 && bytes[1] == 'O') {
        // With only ESC O there, `used` stays 0 and the decoder waits: it may be a cursor key's
        // beginning, or Esc and a capital O typed quickly.
        if (bytes.size() >= 3) {
            if (const std::uint8_t make = make_of_ss3(bytes[2]); make != 0) {
                out.push_back(key_event(make, kitty_ ? KeyAction::press : KeyAction::tap));
            }
            // Used up even when the third byte names no key, so that its letter is not taken for
            // typing.
            used = 3;
        }
    } else if (bytes.size() >= 2) {
        // Esc and then something that starts no sequence: the Esc key, and that is typed
        // after it.
        out.push_back(key_event(make_escape, KeyAction::tap));
        // Only the Esc is used, and the next round looks at what follows afresh. In ESC ESC [ A
        // the first Esc is thus a key of its own and the rest still decodes as the up arrow.
        return 1;
    }
    if (used == 0 && at_end_is_final) {
        // Nothing more is coming: the Esc key, and what followed it counts as typed.
        out.push_back(key_event(make_escape, KeyAction::tap));
        return 1;
    }
    return used;
}

// Walks over parameter bytes, then intermediate bytes, to the final byte that closes the sequence.
// For ESC [ 1 ; 5 A the final byte is at 5, the parameters are "1;5" and 6 bytes are used. Returns
// 0 while the final byte has not arrived, and pushes nothing for a whole sequence it does not
// know.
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
        // Other letters in this form are used up without an event.
        return at + 2;
    }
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
    // A byte of 0x80 or more fails here whether char is signed (it is negative) or not (it is
    // above 0x7E).
    if (final_byte < 0x40 || final_byte > 0x7E) {
        // At least 2, so decoding moves on. In ESC [ 1 ESC [ A the first three bytes go, and the
        // second Esc starts a sequence of its own.
        return at;  // broken off: dropped up to the byte that broke it
    }
    const std::string_view params = bytes.substr(2, at - 2);
    const std::size_t used = at + 1;

    // Parameters with a leading mark are the terminal's replies, not keys. They must be caught
    // before the key decoding below, where a final 'u' would be read as a key code. "?5u" reports
    // flags of 5; replies not known here are dropped whole.
    if (!params.empty() &&
        (params[0] == '<' || params[0] == '=' || params[0] == '>' || params[0] == '?')) {
        if (params[0] == '?' && final_byte == 'u') {
            InputEvent event = plain_event(InputEvent::Kind::keyboard_flags);
            event.flags = static_cast<int>(parse_fields(params.substr(1))[0].values[0]);
            out.push_back(event);
        } else if (params[0] == '?' && final_byte == 'c') {
            out.push_back(plain_event(InputEvent::Kind::device_attributes));
        }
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
    // Modifiers are sent as a bit mask plus one, so 1, also taken when the field is missing, means
    // that none is held.
    const std::uint32_t modifiers = fields[1].given[0] ? fields[1].values[0] : 1;
    KeyAction action = kitty_ ? KeyAction::press : KeyAction::tap;
    // The number after the colon is the event type and overrides the default action: ESC [ 97 ; 1
    // : 3 u is the release of the A key. Type 1 and unknown types count as a press.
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
    // Set when `code` is a character or kitty code, which needs the Ctrl checks and the lookup
    // below; otherwise `make` is settled by the final byte.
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
        make = make_tab;  // Shift+Tab
    } else {
        make = make_of_letter_final(final_byte);
    }
    if (by_code) {
        // A modifier field of 5 gives 5 - 1 = 4, the Ctrl bit. The test for at least 1 matters
        // because 0 - 1 wraps round to all bits set and would look like Ctrl.
        const bool ctrl = modifiers >= 1 && ((modifiers - 1) & 4U) != 0;
        if (ctrl && (code == 'c' || code == 'C')) {
            // The release is swallowed, so letting go of the keys does not ask to quit a second
            // time.
            if (action != KeyAction::release) {
                out.push_back(plain_event(InputEvent::Kind::quit));
            }
            return used;
        }
        if (ctrl && (code == 'z' || code == 'Z')) {
            // Repeats are swallowed as well as the release, so holding the keys down asks for one
            // suspend only.
            if (action == KeyAction::press || action == KeyAction::tap) {
                out.push_back(plain_event(InputEvent::Kind::suspend));
            }
            return used;
        }
        make = make_of_kitty_code(code);
    }
    if (make != 0) {
        out.push_back(key_event(make, action));
    }
    return used;
}

void InputDecoder::decode_plain(std::uint8_t byte, std::vector<InputEvent>& out) {
    switch (byte) {
    case 0x03:
        out.push_back(plain_event(InputEvent::Kind::quit));
        return;
    case 0x1A:
        out.push_back(plain_event(InputEvent::Kind::suspend));
        return;
    case 0x08:
    case 0x7F:
        out.push_back(key_event(make_backspace, KeyAction::tap));
        return;
    case 0x09:
        out.push_back(key_event(make_tab, KeyAction::tap));
        return;
    case 0x0A:
    case 0x0D:
        out.push_back(key_event(make_enter, KeyAction::tap));
        return;
    default:
        break;
    }
    // Adding 0x60 gives the lowercase letter: 0x02 becomes 0x62, 'b', whose make code is 0x30. The
    // Ctrl key itself gets no event.
    if (byte >= 0x01 && byte <= 0x1A) {
        // Ctrl and a letter: the PC would see the letter's key.
        out.push_back(key_event(make_of_character(byte + 0x60U), KeyAction::tap));
        return;
    }
    // Characters outside ASCII (the bytes of UTF-8 sequences) have no key on the PC.
    if (const std::uint8_t make = byte < 0x80 ? make_of_character(byte) : 0; make != 0) {
        out.push_back(key_event(make, KeyAction::tap));
    }
}

}  // namespace zemvo::terminal
