// The clipped painter: every primitive the window system draws with.
//
// Callers work in their own coordinates; the painter adds its origin and then clips to its
// clip rectangle, which never extends past the framebuffer. All extents are widened to 64 bits
// before they are added, so no argument, however large or negative, can make a write land
// outside the framebuffer. Fills are plain row loops over the framebuffer's memory.
#include "gfx.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "blend.h"

namespace pm::gfx {

namespace {

// Fills the part of [x, x+width) x [y, y+height), in framebuffer coordinates, that lies in
// `clip`. `clip` must already lie inside the framebuffer.
void fill_clipped(Framebuffer& target, const Rect& clip, long long x, long long y, long long width,
                  long long height, Color color) {
    if (width <= 0 || height <= 0) return;
    long long left = std::max<long long>(x, clip.x);
    long long top = std::max<long long>(y, clip.y);
    long long right = std::min<long long>(x + width, clip.right());
    long long bottom = std::min<long long>(y + height, clip.bottom());
    if (left >= right || top >= bottom) return;
    Color* row = target.data() + size_t(top) * target.width();
    for (long long line = top; line < bottom; ++line, row += target.width())
        std::fill(row + left, row + right, color);
}

// Like `fill_clipped`, but mixes a partly transparent colour over what is there.
void blend_clipped(Framebuffer& target, const Rect& clip, long long x, long long y, long long width,
                   long long height, Color color) {
    if ((color >> 24) == 0xFF) return fill_clipped(target, clip, x, y, width, height, color);
    long long left = std::max<long long>(x, clip.x);
    long long top = std::max<long long>(y, clip.y);
    long long right = std::min<long long>(x + width, clip.right());
    long long bottom = std::min<long long>(y + height, clip.bottom());
    for (long long line = top; line < bottom; ++line) {
        Color* row = target.data() + size_t(line) * target.width();
        for (long long column = left; column < right; ++column) row[column] = blend(row[column], color, 255);
    }
}

}  // namespace

Painter::Painter(Framebuffer& target, Rect clip, Point origin)
    : target_(target), clip_(clip.intersected({0, 0, target.width(), target.height()})), origin_(origin) {}

Painter::Painter(Framebuffer& target) : Painter(target, {0, 0, target.width(), target.height()}) {}

Painter Painter::sub(const Rect& area) const {
    long long x = static_cast<long long>(origin_.x) + area.x;
    long long y = static_cast<long long>(origin_.y) + area.y;
    Rect narrowed{};
    if (!area.empty()) {
        // In 64 bits: an area far outside the framebuffer leaves nothing to draw.
        long long right = x + area.width, bottom = y + area.height;
        long long left = std::max<long long>(x, clip_.x), top = std::max<long long>(y, clip_.y);
        right = std::min<long long>(right, clip_.right());
        bottom = std::min<long long>(bottom, clip_.bottom());
        if (left < right && top < bottom)
            narrowed = {int(left), int(top), int(right - left), int(bottom - top)};
    }
    Point origin{int(std::clamp<long long>(x, INT_MIN, INT_MAX)),
                 int(std::clamp<long long>(y, INT_MIN, INT_MAX))};
    return Painter(target_, narrowed, origin);
}

void Painter::fill_rect(const Rect& rect, Color color) {
    fill_clipped(target_, clip_, static_cast<long long>(origin_.x) + rect.x,
                 static_cast<long long>(origin_.y) + rect.y, rect.width, rect.height, color);
}

void Painter::hline(int x, int y, int width, Color color) {
    fill_rect({x, y, width, 1}, color);
}

void Painter::vline(int x, int y, int height, Color color) {
    fill_rect({x, y, 1, height}, color);
}

void Painter::frame_rect(const Rect& rect, Color color, int thickness) {
    if (rect.empty() || thickness <= 0) return;
    long long x = static_cast<long long>(origin_.x) + rect.x;
    long long y = static_cast<long long>(origin_.y) + rect.y;
    long long w = rect.width, h = rect.height;
    long long t = thickness;
    if (2 * t >= w || 2 * t >= h) return fill_clipped(target_, clip_, x, y, w, h, color);
    fill_clipped(target_, clip_, x, y, w, t, color);                      // top
    fill_clipped(target_, clip_, x, y + h - t, w, t, color);              // bottom
    fill_clipped(target_, clip_, x, y + t, t, h - 2 * t, color);          // left
    fill_clipped(target_, clip_, x + w - t, y + t, t, h - 2 * t, color);  // right
}

// Each ring of the edge gives the top and left sides to the first colour and the bottom and
// right sides, one pixel longer so that they own both corners they share, to the second.
void Painter::bevel(const Rect& rect, Bevel style, Color light, Color shadow, int thickness) {
    if (rect.empty() || thickness <= 0) return;
    Color top_left = style == Bevel::Raised ? light : shadow;
    Color bottom_right = style == Bevel::Raised ? shadow : light;
    long long x = static_cast<long long>(origin_.x) + rect.x;
    long long y = static_cast<long long>(origin_.y) + rect.y;
    long long w = rect.width, h = rect.height;
    for (long long ring = 0; ring < thickness && 2 * ring < w && 2 * ring < h; ++ring) {
        long long ring_w = w - 2 * ring, ring_h = h - 2 * ring;
        long long left = x + ring, top = y + ring;
        fill_clipped(target_, clip_, left, top, ring_w - 1, 1, top_left);
        fill_clipped(target_, clip_, left, top, 1, ring_h - 1, top_left);
        fill_clipped(target_, clip_, left, top + ring_h - 1, ring_w, 1, bottom_right);
        fill_clipped(target_, clip_, left + ring_w - 1, top, 1, ring_h, bottom_right);
    }
}

// The focus mark: every other pixel of the outline, in a pattern fixed to the framebuffer so
// that the dots of two sides meet evenly at the corners.
void Painter::dotted_rect(const Rect& rect, Color color) {
    if (rect.empty()) return;
    long long x = static_cast<long long>(origin_.x) + rect.x;
    long long y = static_cast<long long>(origin_.y) + rect.y;
    long long right = x + rect.width - 1, bottom = y + rect.height - 1;
    auto dot = [&](long long px, long long py) {
        if (((px + py) & 1) == 0) fill_clipped(target_, clip_, px, py, 1, 1, color);
    };
    long long first_column = std::max<long long>(x, clip_.x - 1);
    long long last_column = std::min<long long>(right, clip_.right());
    for (long long px = first_column; px <= last_column; ++px) {
        dot(px, y);
        dot(px, bottom);
    }
    long long first_row = std::max<long long>(y, clip_.y - 1);
    long long last_row = std::min<long long>(bottom, clip_.bottom());
    for (long long py = first_row; py <= last_row; ++py) {
        dot(x, py);
        dot(right, py);
    }
}

void Painter::put_pixel(int x, int y, Color color) {
    fill_rect({x, y, 1, 1}, color);
}

// Straight lines go to the row and column fills; others step along their longer axis one
// pixel at a time, so each of its rows or columns gets exactly one pixel (Bresenham). The
// steps are as many as the line is long: callers bound the ends (the window services to
// 65536 pixels around the window).
void Painter::line(int x0, int y0, int x1, int y1, Color color) {
    long long ax = static_cast<long long>(origin_.x) + x0, ay = static_cast<long long>(origin_.y) + y0;
    long long bx = static_cast<long long>(origin_.x) + x1, by = static_cast<long long>(origin_.y) + y1;
    if (ay == by)
        return fill_clipped(target_, clip_, std::min(ax, bx), ay, std::llabs(bx - ax) + 1, 1, color);
    if (ax == bx)
        return fill_clipped(target_, clip_, ax, std::min(ay, by), 1, std::llabs(by - ay) + 1, color);
    long long dx = std::llabs(bx - ax), dy = -std::llabs(by - ay);
    long long sx = ax < bx ? 1 : -1, sy = ay < by ? 1 : -1;
    long long error = dx + dy;
    for (;;) {
        if (ax >= clip_.x && ax < clip_.right() && ay >= clip_.y && ay < clip_.bottom())
            target_.data()[size_t(ay) * target_.width() + size_t(ax)] = color;
        if (ax == bx && ay == by) return;
        long long twice = 2 * error;
        if (twice >= dy) {
            error += dy;
            ax += sx;
        }
        if (twice <= dx) {
            error += dx;
            ay += sy;
        }
    }
}

void Painter::draw_image(const Image& image, int x, int y, int scale) {
    if (scale <= 0 || image.width <= 0 || image.height <= 0) return;
    if (image.pixels.size() < size_t(image.width) * size_t(image.height)) return;
    long long left = static_cast<long long>(origin_.x) + x;
    long long top = static_cast<long long>(origin_.y) + y;
    for (int row = 0; row < image.height; ++row) {
        long long py = top + static_cast<long long>(row) * scale;
        if (py + scale <= clip_.y || py >= clip_.bottom()) continue;
        for (int column = 0; column < image.width; ++column) {
            Color pixel = image.at(column, row);
            if ((pixel >> 24) == 0) continue;
            long long px = left + static_cast<long long>(column) * scale;
            blend_clipped(target_, clip_, px, py, scale, scale, pixel);
        }
    }
}

// Row r of a triangle `size` rows high is as wide as its distance to the nearer of the top
// and bottom rows, plus one: the tip is the middle row.
void Painter::arrow_right(int x, int y, int size, Color color) {
    if (size <= 0) return;
    long long left = static_cast<long long>(origin_.x) + x;
    long long top = static_cast<long long>(origin_.y) + y;
    long long first = std::max<long long>(0, clip_.y - top);
    long long last = std::min<long long>(size, clip_.bottom() - top);
    for (long long row = first; row < last; ++row) {
        long long width = std::min<long long>(row, size - 1 - row) + 1;
        fill_clipped(target_, clip_, left, top + row, width, 1, color);
    }
}

}  // namespace pm::gfx
