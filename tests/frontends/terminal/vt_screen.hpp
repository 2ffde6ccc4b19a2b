// SPDX-License-Identifier: GPL-2.0-or-later
// A terminal emulator (libvterm) to draw the front end's output into and read back what a
// person would see: the glyph, colours and modes of every cell.
#pragma once

#include <vterm.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace zemvo::testing {

// Runs terminal output through libvterm and answers questions about the screen that results. Bytes
// given to feed update libvterm's own cell grid, and during that call on_termprop records the
// title, the cursor's visibility and the switch to the alternate screen. Questions about a cell
// are read from the grid when asked, while those about modes return the last recorded value. Cell
// contents become UTF-8 through utf8_of, so text and contains work on ordinary strings.
inline std::string utf8_of(std::uint32_t code_point) {
    std::string out;
    if (code_point < 0x80) {
        out += static_cast<char>(code_point);
    } else if (code_point < 0x800) {
        out += static_cast<char>(0xC0 | (code_point >> 6));
        out += static_cast<char>(0x80 | (code_point & 0x3F));
    } else if (code_point < 0x10000) {
        // Three bytes carry 4, 6 and 6 bits: 0x2588, the full block, becomes E2 96 88.
        out += static_cast<char>(0xE0 | (code_point >> 12));
        out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code_point & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code_point >> 18));
        out += static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code_point & 0x3F));
    }
    return out;
}

// Either index or the three components hold the value, as indexed tells; the other part keeps its
// initial value. is_default is separate and can be set with either form.
struct VtColour {
    bool indexed = false;
    int index = -1;  // when indexed
    std::uint8_t red = 0, green = 0, blue = 0;
    bool is_default = false;
};

class VtScreen {
public:
    // The callbacks are set before the reset, so that the properties it announces are recorded
    // too.
    VtScreen(int rows, int columns) : rows_(rows), columns_(columns) {
        vt_ = vterm_new(rows, columns);
        vterm_set_utf8(vt_, 1);
        screen_ = vterm_obtain_screen(vt_);
        callbacks_.settermprop = &VtScreen::on_termprop;
        vterm_screen_set_callbacks(screen_, &callbacks_, this);
        // Without this libvterm keeps no alternate buffer and does not report a switch to it.
        vterm_screen_enable_altscreen(screen_, 1);
        vterm_screen_reset(screen_, 1);
    }
    ~VtScreen() { vterm_free(vt_); }
    // libvterm holds pointers to callbacks_ and to this object, and a copy would also free vt_ a
    // second time.
    VtScreen(const VtScreen&) = delete;
    VtScreen& operator=(const VtScreen&) = delete;

    void feed(std::string_view bytes) { vterm_input_write(vt_, bytes.data(), bytes.size()); }
    void resize(int rows, int columns) {
        rows_ = rows;
        columns_ = columns;
        vterm_set_size(vt_, rows, columns);
    }

    // The glyph in a cell as UTF-8; a blank cell reads as a space, the second column of a
    // wide character as nothing (the character is read in its first).
    std::string glyph(int row, int column) const {
        const VTermScreenCell cell = get(row, column);
        // Passed on to utf8_of, this marker would come out as four junk bytes.
        if (cell.chars[0] == static_cast<std::uint32_t>(-1)) {
            return "";
        }
        std::string out;
        // Combining characters follow their base in the same cell. The list ends at a zero, or at
        // the array's end when it is full.
        for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i] != 0; ++i) {
            out += utf8_of(cell.chars[i]);
        }
        return out.empty() ? " " : out;
    }
    int width(int row, int column) const { return get(row, column).width; }
    bool blink(int row, int column) const { return get(row, column).attrs.blink != 0; }
    VtColour foreground(int row, int column) const { return colour(get(row, column).fg); }
    VtColour background(int row, int column) const { return colour(get(row, column).bg); }

    // A row's glyphs, columns `from` to `to` (excluded), joined.
    std::string text(int row, int from = 0, int to = -1) const {
        std::string out;
        // A negative end means the screen's current width. Offsets in the result are bytes, not
        // columns, since a glyph may take several bytes.
        for (int column = from; column < (to < 0 ? columns_ : to); ++column) {
            out += glyph(row, column);
        }
        return out;
    }
    // Each row is searched alone, so text that wraps onto the next row is not found.
    bool contains(std::string_view needle) const {
        for (int row = 0; row < rows_; ++row) {
            if (text(row).find(needle) != std::string::npos) {
                return true;
            }
        }
        return false;
    }

    bool alternate_screen() const { return alternate_; }
    const std::string& title() const { return title_; }
    bool cursor_visible() const { return cursor_visible_; }
    int rows() const { return rows_; }
    int columns() const { return columns_; }

private:
    VTermScreenCell get(int row, int column) const {
        // libvterm leaves the cell untouched for a position outside the grid; zeroed, it then
        // reads as a blank of width 0.
        VTermScreenCell cell{};
        vterm_screen_get_cell(screen_, VTermPos{row, column}, &cell);
        return cell;
    }
    VtColour colour(VTermColor c) const {
        VtColour out;
        // The default marks are flags beside the colour's type, so a default colour still has its
        // index or components copied below.
        out.is_default = VTERM_COLOR_IS_DEFAULT_FG(&c) || VTERM_COLOR_IS_DEFAULT_BG(&c);
        if (VTERM_COLOR_IS_INDEXED(&c)) {
            out.indexed = true;
            out.index = c.indexed.idx;
        } else {
            out.red = c.rgb.red;
            out.green = c.rgb.green;
            out.blue = c.rgb.blue;
        }
        return out;
    }
    // Static because libvterm takes a plain C function pointer; user is the object given with the
    // callbacks. Other properties are accepted and ignored.
    static int on_termprop(VTermProp prop, VTermValue* value, void* user) {
        auto* self = static_cast<VtScreen*>(user);
        if (prop == VTERM_PROP_ALTSCREEN) {
            self->alternate_ = value->boolean != 0;
        } else if (prop == VTERM_PROP_CURSORVISIBLE) {
            self->cursor_visible_ = value->boolean != 0;
        } else if (prop == VTERM_PROP_TITLE) {
            self->title_ = value->string == nullptr ? "" : value->string;
        }
        return 1;
    }

    int rows_;
    int columns_;
    VTerm* vt_ = nullptr;
    VTermScreen* screen_ = nullptr;
    VTermScreenCallbacks callbacks_{};
    bool alternate_ = false;
    bool cursor_visible_ = true;
    std::string title_;
};

}  // namespace zemvo::testing
