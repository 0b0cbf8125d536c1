// Rectangles and the 32-bit framebuffers that everything is drawn into.
//
// Rectangle arithmetic is done in 64 bits so that callers may pass any extent, however large
// or negative, without the sums overflowing; the results are clamped back into `int`.
#include "gfx.h"

#include <algorithm>
#include <climits>

namespace pm::gfx {

namespace {

int clamp_to_int(long long value) {
    return int(std::clamp<long long>(value, INT_MIN, INT_MAX));
}

}  // namespace

Rect Rect::intersected(const Rect& other) const {
    long long left = std::max<long long>(x, other.x);
    long long top = std::max<long long>(y, other.y);
    long long right = std::min(static_cast<long long>(x) + width,
                               static_cast<long long>(other.x) + other.width);
    long long bottom = std::min(static_cast<long long>(y) + height,
                                static_cast<long long>(other.y) + other.height);
    if (right <= left || bottom <= top) return {};
    return {int(left), int(top), clamp_to_int(right - left), clamp_to_int(bottom - top)};
}

Rect Rect::united(const Rect& other) const {
    if (other.empty()) return empty() ? Rect{} : *this;
    if (empty()) return other;
    long long left = std::min(x, other.x);
    long long top = std::min(y, other.y);
    long long right = std::max(static_cast<long long>(x) + width,
                               static_cast<long long>(other.x) + other.width);
    long long bottom = std::max(static_cast<long long>(y) + height,
                                static_cast<long long>(other.y) + other.height);
    return {int(left), int(top), clamp_to_int(right - left), clamp_to_int(bottom - top)};
}

Framebuffer::Framebuffer(int width, int height, Color fill) {
    resize(width, height, fill);
}

void Framebuffer::resize(int width, int height, Color fill) {
    width_ = std::max(width, 0);
    height_ = std::max(height, 0);
    if (width_ == 0 || height_ == 0) width_ = height_ = 0;
    pixels_.assign(size_t(width_) * size_t(height_), fill);
}

Image Framebuffer::to_image() const {
    return Image{width_, height_, pixels_};
}

// The part of `rect` that lies inside the framebuffer; empty when none does.
Image Framebuffer::crop(const Rect& rect) const {
    Rect area = rect.intersected({0, 0, width_, height_});
    Image image{area.width, area.height, {}};
    image.pixels.reserve(size_t(area.width) * size_t(area.height));
    for (int row = area.y; row < area.bottom(); ++row) {
        const Color* start = pixels_.data() + size_t(row) * width_ + area.x;
        image.pixels.insert(image.pixels.end(), start, start + area.width);
    }
    return image;
}

}  // namespace pm::gfx
