// SPDX-License-Identifier: GPL-2.0-or-later
#include "render/page_changes.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace zemvo {

namespace {

// Changed cells in a row this close together are drawn as one run: drawing a few unchanged
// cells costs less than one more rectangle to draw and to upload.
constexpr int gap_cells = 3;

// Two absent cursors count as the same, an absent and a present one as different. The count of
// values is compared first, so b is only dereferenced when both hold a cell.
bool same_cursor(const std::optional<PageLook::CursorCell>& a,
                 const std::optional<PageLook::CursorCell>& b) {
    return a.has_value() == b.has_value() && (!a || (a->row == b->row && a->column == b->column));
}

// A page holds character and attribute bytes in turn, so the scan starts at 1 and steps by 2 to
// read attributes alone.
bool any_blinking(const PageChanges::Page& page) {
    for (std::size_t attribute = 1; attribute < page.size(); attribute += 2) {
        if (blinks(page[attribute])) {
            return true;
        }
    }
    return false;
}

}  // namespace

// On a page where nothing blinks, the phase is pinned to shown, so a phase turn there compares
// equal and causes no drawing.
PageLook PageChanges::seen(const PageLook& look, bool blinking) {
    PageLook result = look;
    if (!blinking) {
        result.blink_shown = true;
    }
    return result;
}

bool PageChanges::differs(const Page& page, const PageLook& look) const {
    if (!taken_ || page != shown_) {
        return true;
    }
    // The stored blinking_ still holds for this page, because this line is reached only when its
    // bytes equal those last taken.
    const PageLook now = seen(look, blinking_);
    return now.blink_shown != shown_look_.blink_shown ||
           !same_cursor(now.cursor, shown_look_.cursor);
}

// The returned list is reused: the next take clears it, and it is empty when nothing changed. The
// page counts as shown from here on, so a caller that does not draw the rectangles must call
// forget() to get those cells again.
const std::vector<CellRect>& PageChanges::take(const Page& page, const PageLook& look) {
    rects_.clear();
    const bool blinking = any_blinking(page);
    const PageLook now = seen(look, blinking);
    if (!taken_) {
        rects_.push_back(CellRect{0, 0, page_rows, page_columns});
    } else {
        const bool blink_turned = now.blink_shown != shown_look_.blink_shown;
        const bool cursor_moved = !same_cursor(now.cursor, shown_look_.cursor);
        constexpr std::size_t row_bytes = page_columns * 2;
        for (int row = 0; row < page_rows; ++row) {
            const std::size_t start = static_cast<std::size_t>(row) * row_bytes;
            const bool bytes_same =
                std::memcmp(page.data() + start, shown_.data() + start, row_bytes) == 0;
            const auto cursor_here = [&](const std::optional<PageLook::CursorCell>& cursor) {
                return cursor_moved && cursor && cursor->row == row;
            };
            // A row is skipped before any cell is compared, unless its bytes differ, the phase
            // turned, or a moved cursor left or entered it.
            if (bytes_same && !blink_turned && !cursor_here(now.cursor) &&
                !cursor_here(shown_look_.cursor)) {
                continue;
            }
            std::array<bool, page_columns> changed{};
            for (std::size_t column = 0; column < page_columns; ++column) {
                const std::size_t at = start + column * 2;
                // Testing the new attribute alone is enough for blinking: a cell that has just
                // stopped blinking already differs in its attribute byte.
                changed[column] = page[at] != shown_[at] || page[at + 1] != shown_[at + 1] ||
                                  (blink_turned && blinks(page[at + 1]));
            }
            // Both cells are marked, the old one to erase the underline and the new one to draw
            // it. The column is used as an index, so it must lie inside the page.
            for (const PageLook& seen_so : {now, shown_look_}) {
                if (cursor_here(seen_so.cursor)) {
                    changed[static_cast<std::size_t>(seen_so.cursor->column)] = true;
                }
            }
            // The row's runs of changed cells, each joined to a rectangle that ends on the
            // row above and shares a column with it, or a rectangle of its own.
            for (int column = 0; column < page_columns;) {
                if (!changed[static_cast<std::size_t>(column)]) {
                    ++column;
                    continue;
                }
                int end = column + 1;
                // The limit moves on with end, which is exclusive. After a change at column 5, end
                // is 6 and columns 6 to 9 are tried: a change at 9 joins over three unchanged
                // cells, one at 10 starts a new run.
                for (int next = end; next < page_columns && next <= end + gap_cells; ++next) {
                    if (changed[static_cast<std::size_t>(next)]) {
                        end = next + 1;
                    }
                }
                const auto above =
                    std::find_if(rects_.begin(), rects_.end(), [&](const CellRect& r) {
                        return r.row + r.rows == row && r.column <= end &&
                               column <= r.column + r.columns;
                    });
                if (above != rects_.end()) {
                    const int left = std::min(above->column, column);
                    // The right edge is worked out before above->column is overwritten. Columns 4
                    // to 9 above and a run of 7 to 12 give left 4, right 13 and a width of 9.
                    const int right = std::max(above->column + above->columns, end);
                    above->column = left;
                    above->columns = right - left;
                    ++above->rows;
                } else {
                    rects_.push_back(CellRect{row, column, 1, end - column});
                }
                column = end;
            }
        }
    }
    shown_ = page;
    shown_look_ = now;
    blinking_ = blinking;
    taken_ = true;
    return rects_;
}

std::optional<double> next_look_turn_ms(double since_ms, bool blinking, bool cursor_visible) {
    // The cursor's phase turns at every blink turn too, so it alone decides when it is shown.
    const double half_period = cursor_visible ? cursor_half_period_ms
                               : blinking     ? static_cast<double>(blink_half_period_ms)
                                              : 0.0;
    if (half_period == 0.0) {
        return std::nullopt;
    }
    // The result is strictly later than since_ms, even exactly on a turn. At 300 ms the cursor's
    // 114.5 ms gives 343.5, and blinking alone, at 229 ms, gives 458.
    return (std::floor(since_ms / half_period) + 1) * half_period;
}

}  // namespace zemvo
