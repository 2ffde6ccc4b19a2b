// SPDX-License-Identifier: GPL-2.0-or-later
// The window front end's drawing: when a picture would differ from the one shown, and the
// changed cells drawn and presented, by the processor into the window's own pixels or by a
// graphics card. Its events, keys and timing are window_front_end.cpp.
#include <algorithm>

#include "frontends/window/window_front_end.hpp"
#include "render/name_slots.hpp"
#include "render/picture.hpp"
#include "screen/playfield.hpp"

namespace zemvo {

using namespace std::chrono_literals;

PageLook WindowFrontEnd::look_at(const Machine& machine, wall_clock::time_point now) const {
    PageLook look =
        page_look(machine, std::chrono::duration<double, std::milli>(now - started_).count(),
                  setup_.look.calm_flashing);
    look.palette = &palette_colours(setup_.look.palette);
    look.bright_background = setup_.look.blink == BlinkChoice::bright;
    return look;
}

bool WindowFrontEnd::picture_differs(const Machine& machine, wall_clock::time_point now) const {
    // Calm flashing holds colour changes back by time, and a replay's timeline moves on its
    // own: those are looked at every frame, as the picture always was.
    if (redraw_ || setup_.look.calm_flashing || setup_.controls != nullptr ||
        name_slots() != shown_slots_) {
        return true;
    }
    // The strip tells the session's state: it changes only with it.
    if ((setup_.status == nullptr) != !strip_status_ ||
        (setup_.status != nullptr && *setup_.status != *strip_status_)) {
        return true;
    }
    return changes_.differs(machine.video().bytes(), look_at(machine, now));
}

std::optional<CellRect> WindowFrontEnd::name_slots() const {
    if (setup_.status == nullptr || setup_.status->prompt != LiveStatus::Prompt::name) {
        return std::nullopt;
    }
    const LiveStatus& status = *setup_.status;
    return CellRect{status.prompt_row, status.prompt_column, 1, status.prompt_length};
}

std::optional<WindowFrontEnd::wall_clock::time_point> WindowFrontEnd::next_look(
    const Machine& machine, wall_clock::time_point now, bool differs) const {
    if (differs) {
        // A frame held back for a longer wait wakes nobody until it is overdue.
        return now < next_frame_ ? next_frame_ : next_frame_ + frame_period_ / 2;
    }
    const auto turn_ms =
        next_look_turn_ms(std::chrono::duration<double, std::milli>(now - started_).count(),
                          changes_.blinking(), machine.cursor_visible());
    if (!turn_ms) {
        return std::nullopt;  // a still page: nothing to show until the game changes it
    }
    // A microsecond past the turn, so that the look has surely turned when the wait ends.
    return started_ +
           std::chrono::ceil<wall_clock::duration>(
               std::chrono::duration<double, std::milli>(*turn_ms)) +
           1us;
}

void WindowFrontEnd::present(const Machine& machine, wall_clock::time_point now) {
    PageLook look = look_at(machine, now);
    // Calm flashing shows its own page: blinking resolved into the cells, colour changes
    // held back; it is then drawn as it stands.
    const std::array<std::uint8_t, page_bytes>& bytes =
        setup_.look.calm_flashing
            ? calm_.update(machine.video().bytes(), look.blink_shown, setup_.look.blink,
                           std::chrono::duration<double, std::milli>(now - started_).count())
            : machine.video().bytes();
    if (setup_.look.calm_flashing) {
        look.blink_shown = true;
    }
    // The name prompt's slots, drawn apart while it is up, are drawn with all of the page
    // when it comes and goes.
    if (redraw_ || name_slots() != shown_slots_) {
        changes_.forget();
        shown_slots_ = name_slots();
    }
    const bool strip_changed = strip_.update(setup_.status, setup_.controls);
    strip_status_ =
        setup_.status != nullptr ? std::optional<LiveStatus>(*setup_.status) : std::nullopt;
    if (!changes_.differs(bytes, look) && !strip_changed) {
        return;
    }
    std::vector<CellRect> cells = changes_.take(bytes, look);
    std::array<bool, page_rows> rows{};
    for (const CellRect& rect : cells) {
        std::fill_n(rows.begin() + rect.row, rect.rows, true);
    }
    for (int row = 0; row < page_rows; ++row) {
        if (rows[static_cast<std::size_t>(row)]) {
            render_page(bytes, setup_.font, look, image_, row, row + 1);
        }
    }
    if (shown_slots_ && shown_slots_->row >= 0 && shown_slots_->row < page_rows &&
        rows[static_cast<std::size_t>(shown_slots_->row)]) {
        draw_slots_apart(bytes, setup_.font, shown_slots_->row, shown_slots_->column,
                         shown_slots_->columns, image_);
    }
    const bool everything =
        cells.size() == 1 && cells[0].rows == page_rows && cells[0].columns == page_columns;
    if (setup_.look.crt && !everything) {
        // A row's glow reaches into the rows beside it, and its scanlines run across the
        // picture: whole rows, and the rows beside them.
        const int cell_height = setup_.font.height();
        std::array<bool, page_rows> shown{};
        for (int row = 0; row < page_rows; ++row) {
            const auto at = static_cast<std::size_t>(row);
            if (rows[at]) {
                glow_.apply(image_, lit_, row * cell_height - glow_reach_lines,
                            (row + 1) * cell_height + glow_reach_lines);
            }
            shown[at] =
                rows[at] || (row > 0 && rows[at - 1]) || (row + 1 < page_rows && rows[at + 1]);
        }
        cells.clear();
        for (int row = 0; row < page_rows;) {
            if (!shown[static_cast<std::size_t>(row)]) {
                ++row;
                continue;
            }
            int end = row + 1;
            while (end < page_rows && shown[static_cast<std::size_t>(end)]) {
                ++end;
            }
            cells.push_back(CellRect{row, 0, end - row, page_columns});
            row = end;
        }
    } else if (setup_.look.crt) {
        glow_.apply(image_, lit_, -glow_reach_lines, image_.height + glow_reach_lines);
    }
    draw(everything ? nullptr : &cells);
    stats_.last_cells = cells;
    for (const CellRect& rect : cells) {
        stats_.cells_drawn += static_cast<std::uint64_t>(rect.rows) * rect.columns;
    }
    // How long a frame takes to draw: the longest of late, forgotten slowly.
    const auto took = wall_clock::now() - now;
    draw_time_ = std::max(took, draw_time_ * 15 / 16);
}

SDL_Rect WindowFrontEnd::page_pixels(const CellRect& cells) const {
    const int width = setup_.font.width();
    const int height = setup_.font.height();
    return SDL_Rect{cells.column * width, cells.row * height, cells.columns * width,
                    cells.rows * height};
}

void WindowFrontEnd::draw(const std::vector<CellRect>* changed) {
    redraw_ = false;
    if (setup_.renderer == nullptr) {
        draw_on_surface(changed);
        return;
    }
    SDL_Renderer* renderer = setup_.renderer;
    SDL_SetRenderTarget(renderer, nullptr);
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    SDL_RenderClear(renderer);
    if (image_.width != 0) {
        int output_width = 0;
        int output_height = 0;
        SDL_GetRendererOutputSize(renderer, &output_width, &output_height);
        const int strip = strip_.height(output_width, output_height, setup_.font);
        draw_by_card(fit_picture(output_width, output_height - strip, image_.width, image_.height,
                                 setup_.scaling),
                     changed);
        strip_.draw_by_card(renderer, output_width, output_height, setup_.font);
        ++stats_.frames_drawn;
    }
    SDL_RenderPresent(renderer);
}

void WindowFrontEnd::draw_on_surface(const std::vector<CellRect>* changed) {
    SDL_Surface* surface = SDL_GetWindowSurface(setup_.window);
    if (surface == nullptr) {
        return;
    }
    // A new surface (the window changed size), a redraw, or the strip coming or going (the
    // picture moves): all of it, bars included.
    const int strip = strip_.height(surface->w, surface->h, setup_.font);
    const bool whole = changed == nullptr || surface != surface_ || surface->w != surface_width_ ||
                       surface->h != surface_height_ || strip != surface_strip_;
    surface_strip_ = strip;
    surface_ = surface;
    surface_width_ = surface->w;
    surface_height_ = surface->h;
    if (whole) {
        SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
    }
    if (image_.width == 0) {
        SDL_UpdateWindowSurface(setup_.window);
        return;
    }
    const Image& page = drawn_image();
    const Picture picture =
        fit_picture(surface->w, surface->h - strip, page.width, page.height, setup_.scaling);
    const PictureWeights& weights = weights_of(picture);
    // Straight into the window's pixels when they are 32-bit, through a 32-bit picture
    // blitted over them otherwise.
    const bool direct = surface->format->BytesPerPixel == 4;
    SDL_Surface* canvas = surface;
    if (!direct) {
        if (scaled_surface_ == nullptr || scaled_surface_->w != picture.width ||
            scaled_surface_->h != picture.height) {
            SDL_FreeSurface(scaled_surface_);
            scaled_surface_ = SDL_CreateRGBSurfaceWithFormat(0, picture.width, picture.height, 32,
                                                             SDL_PIXELFORMAT_ARGB8888);
        }
        canvas = scaled_surface_;
        if (canvas == nullptr) {
            return;
        }
    }
    const int origin_x = direct ? picture.x : 0;
    const int origin_y = direct ? picture.y : 0;
    if (SDL_MUSTLOCK(canvas) && SDL_LockSurface(canvas) != 0) {
        return;
    }
    PixelTarget target;
    target.pixels = static_cast<std::uint8_t*>(canvas->pixels) +
                    static_cast<std::ptrdiff_t>(origin_y) * canvas->pitch + origin_x * 4;
    target.pitch = canvas->pitch;
    target.red_shift = canvas->format->Rshift;
    target.green_shift = canvas->format->Gshift;
    target.blue_shift = canvas->format->Bshift;
    target.alpha_mask = canvas->format->Amask;
    // The picture's pixels that show the changed cells (a border pixel blending two cells
    // belongs to both), each rectangle drawn and then sent to the window on its own. (With
    // --crt the rectangles are whole rows, which the scanlines darken across.)
    uploads_.clear();
    const std::vector<CellRect> all{CellRect{0, 0, page_rows, page_columns}};
    for (const CellRect& cells : whole ? all : *changed) {
        const SDL_Rect pixels = page_pixels(cells);
        const LineRange lines = picture_lines(weights, pixels.y, pixels.y + pixels.h);
        const LineRange columns = picture_columns(weights, pixels.x, pixels.x + pixels.w);
        draw_picture(page, weights, target, lines.first, lines.end, columns.first, columns.end);
        darken_scanlines(target, picture, lines.first, lines.end);
        uploads_.push_back(SDL_Rect{columns.first, lines.first, columns.end - columns.first,
                                    lines.end - lines.first});
    }
    if (SDL_MUSTLOCK(canvas)) {
        SDL_UnlockSurface(canvas);
    }
    for (SDL_Rect& rect : uploads_) {
        SDL_Rect place{picture.x + rect.x, picture.y + rect.y, rect.w, rect.h};
        if (!direct) {
            SDL_BlitSurface(canvas, &rect, surface, &place);
        }
        rect = place;
    }
    if (const auto drawn = strip_.draw_on_surface(surface, setup_.font); drawn && !whole) {
        uploads_.push_back(*drawn);
    }
    if (whole) {
        SDL_UpdateWindowSurface(setup_.window);
    } else if (!uploads_.empty()) {
        SDL_UpdateWindowSurfaceRects(setup_.window, uploads_.data(),
                                     static_cast<int>(uploads_.size()));
    }
    ++stats_.frames_drawn;
}

SDL_Texture* WindowFrontEnd::texture(Texture& texture, int width, int height, int access,
                                     SDL_ScaleMode scale) {
    if (texture.texture != nullptr && (texture.width != width || texture.height != height)) {
        SDL_DestroyTexture(texture.texture);
        texture.texture = nullptr;
    }
    if (texture.texture == nullptr) {
        texture.texture =
            SDL_CreateTexture(setup_.renderer, SDL_PIXELFORMAT_RGBA32, access, width, height);
        texture.width = width;
        texture.height = height;
        texture.fresh = true;
        if (texture.texture != nullptr) {
            SDL_SetTextureScaleMode(texture.texture, scale);
        }
    }
    return texture.texture;
}

const PictureWeights& WindowFrontEnd::weights_of(const Picture& picture) {
    const Picture& made = weights_.picture;
    if (made.width != picture.width || made.height != picture.height ||
        weights_.page_width != image_.width || weights_.page_height != image_.height) {
        weights_ = picture_weights(picture, image_.width, image_.height);
    }
    weights_.picture = picture;  // the same tables wherever the picture sits
    return weights_;
}

void WindowFrontEnd::draw_by_card(const Picture& picture, const std::vector<CellRect>* changed) {
    SDL_Renderer* renderer = setup_.renderer;
    const SDL_Rect target{picture.x, picture.y, picture.width, picture.height};
    const std::vector<CellRect> all{CellRect{0, 0, page_rows, page_columns}};
    const Image& drawn = drawn_image();
    if (picture.width < image_.width || picture.height < image_.height) {
        // A card's linear filter reads only the two nearest page pixels of each screen
        // pixel, so shrinking would drop page lines: the processor averages them instead,
        // and uploads what it drew again.
        Picture at_origin = picture;
        at_origin.x = 0;
        at_origin.y = 0;
        const PictureWeights& weights = weights_of(at_origin);
        SDL_Texture* shrunk = texture(shrunk_texture_, picture.width, picture.height,
                                      SDL_TEXTUREACCESS_STREAMING, SDL_ScaleModeNearest);
        const bool whole = changed == nullptr || shrunk_texture_.fresh ||
                           shrunk_.width != picture.width || shrunk_.height != picture.height;
        shrunk_.width = picture.width;
        shrunk_.height = picture.height;
        shrunk_.rgba.resize(static_cast<std::size_t>(picture.width) * picture.height * 4);
        const PixelTarget pixels = rgba_bytes_target(shrunk_.rgba.data(), picture.width);
        for (const CellRect& cells : whole ? all : *changed) {
            const SDL_Rect page = page_pixels(cells);
            const LineRange lines = picture_lines(weights, page.y, page.y + page.h);
            const LineRange columns = picture_columns(weights, page.x, page.x + page.w);
            draw_picture(drawn, weights, pixels, lines.first, lines.end, columns.first,
                         columns.end);
            darken_scanlines(pixels, picture, lines.first, lines.end);
            const SDL_Rect done{columns.first, lines.first, columns.end - columns.first,
                                lines.end - lines.first};
            if (shrunk != nullptr && done.w > 0 && done.h > 0) {
                SDL_UpdateTexture(shrunk, &done,
                                  &shrunk_.rgba[(static_cast<std::size_t>(done.y) * picture.width +
                                                 static_cast<std::size_t>(done.x)) *
                                                4],
                                  picture.width * 4);
            }
        }
        shrunk_texture_.fresh = false;
        if (shrunk != nullptr) {
            SDL_RenderCopy(renderer, shrunk, nullptr, &target);
        }
        return;
    }
    SDL_Texture* page = texture(page_texture_, image_.width, image_.height,
                                SDL_TEXTUREACCESS_STREAMING, SDL_ScaleModeNearest);
    if (page == nullptr) {
        return;
    }
    // Sharp pixels at whole factors, then a linear shrink of less than one factor to the
    // picture's size: only the screen pixels on a page pixel's border blend two of them.
    SDL_Texture* enlarged = nullptr;
    if (SDL_RenderTargetSupported(renderer) == SDL_TRUE) {
        enlarged = texture(enlarged_, image_.width * picture.factor_across,
                           image_.height * picture.factor_down, SDL_TEXTUREACCESS_TARGET,
                           SDL_ScaleModeLinear);
    }
    // Only the changed cells go to the card, and only they are enlarged again; a texture
    // just made gets all of it.
    const bool whole =
        changed == nullptr || page_texture_.fresh || (enlarged != nullptr && enlarged_.fresh);
    page_texture_.fresh = false;
    for (const CellRect& cells : whole ? all : *changed) {
        const SDL_Rect pixels = page_pixels(cells);
        SDL_UpdateTexture(page, &pixels,
                          &drawn.rgba[(static_cast<std::size_t>(pixels.y) * image_.width +
                                       static_cast<std::size_t>(pixels.x)) *
                                      4],
                          image_.width * 4);
    }
    if (enlarged != nullptr && SDL_SetRenderTarget(renderer, enlarged) == 0) {
        enlarged_.fresh = false;
        for (const CellRect& cells : whole ? all : *changed) {
            const SDL_Rect pixels = page_pixels(cells);
            const SDL_Rect big{pixels.x * picture.factor_across, pixels.y * picture.factor_down,
                               pixels.w * picture.factor_across, pixels.h * picture.factor_down};
            SDL_RenderCopy(renderer, page, &pixels, &big);
        }
        SDL_SetRenderTarget(renderer, nullptr);
        SDL_RenderCopy(renderer, enlarged, nullptr, &target);
    } else {
        SDL_RenderCopy(renderer, page, nullptr, &target);
    }
    draw_scanlines_by_card(target);
}

void WindowFrontEnd::darken_scanlines(const PixelTarget& target, const Picture& picture,
                                      int first_line, int end_line) {
    if (!setup_.look.crt) {
        return;
    }
    if (gains_height_ != picture.height) {
        scanline_gains_ = scanline_gains(image_.height, picture.height);
        gains_height_ = picture.height;
    }
    apply_scanlines(target.pixels, target.pitch, picture.width, scanline_gains_, target.alpha_mask,
                    first_line, end_line);
}

void WindowFrontEnd::draw_scanlines_by_card(const SDL_Rect& target) {
    if (!setup_.look.crt) {
        return;
    }
    SDL_Texture* lines =
        texture(scanline_texture_, 1, target.h, SDL_TEXTUREACCESS_STATIC, SDL_ScaleModeNearest);
    if (lines == nullptr) {
        return;
    }
    if (scanline_texture_lines_ != target.h) {
        scanline_texture_lines_ = target.h;
        const std::vector<std::uint16_t> gains = scanline_gains(image_.height, target.h);
        std::vector<std::uint8_t> column(static_cast<std::size_t>(target.h) * 4);
        for (std::size_t y = 0; y < gains.size(); ++y) {
            const auto grey = static_cast<std::uint8_t>(std::min<int>(gains[y], 255));
            column[y * 4] = grey;
            column[y * 4 + 1] = grey;
            column[y * 4 + 2] = grey;
            column[y * 4 + 3] = 0xFF;
        }
        SDL_UpdateTexture(lines, nullptr, column.data(), 4);
        SDL_SetTextureBlendMode(lines, SDL_BLENDMODE_MOD);
    }
    SDL_RenderCopy(setup_.renderer, lines, nullptr, &target);
}

}  // namespace zemvo
