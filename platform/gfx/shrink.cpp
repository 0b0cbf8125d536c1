// Shrinking a picture by a whole factor, for an icon shown smaller than it was drawn.
//
// Each factor x factor block becomes one pixel: the average colour of its opaque pixels, or
// transparent when most of the block is. Thin strokes survive that, where taking every
// factor-th pixel would drop them. Pixels past the last whole block are left out.
#include "gfx.h"

namespace pm::gfx {
namespace {

Color block_average(const Image& image, int left, int top, int factor) {
    uint32_t red = 0, green = 0, blue = 0, opaque = 0;
    for (int y = top; y < top + factor; ++y) {
        for (int x = left; x < left + factor; ++x) {
            Color pixel = image.at(x, y);
            if (!(pixel >> 24)) continue;
            red += (pixel >> 16) & 0xFF, green += (pixel >> 8) & 0xFF, blue += pixel & 0xFF, ++opaque;
        }
    }
    if (opaque == 0 || opaque * 2 < uint32_t(factor * factor)) return 0;
    return rgb(uint8_t(red / opaque), uint8_t(green / opaque), uint8_t(blue / opaque));
}

}  // namespace

Image shrink(const Image& image, int factor) {
    Image small;
    small.width = image.width / factor;
    small.height = image.height / factor;
    small.pixels.resize(size_t(small.width) * size_t(small.height));
    for (int y = 0; y < small.height; ++y)
        for (int x = 0; x < small.width; ++x)
            small.pixels[size_t(y) * size_t(small.width) + size_t(x)] = block_average(image, x * factor,
                                                                                      y * factor, factor);
    return small;
}

}  // namespace pm::gfx
