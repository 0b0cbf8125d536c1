// Mixing one colour over another, shared by the painter and the text renderers.
#pragma once

#include <algorithm>
#include <cstdint>

#include "gfx.h"

namespace pm::gfx {

// `src` laid over `dst` with `coverage` (0..255) of its own alpha; every channel, alpha
// included, moves from `dst` towards `src` by that amount.
inline Color blend(Color dst, Color src, unsigned coverage) {
    unsigned amount = coverage * (src >> 24) / 255;
    if (amount == 0) return dst;
    if (amount >= 255) return src | 0xFF000000u;
    Color out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        int d = int((dst >> shift) & 0xFF);
        int s = shift == 24 ? 0xFF : int((src >> shift) & 0xFF);
        int mixed = d + ((s - d) * int(amount) + 127) / 255;
        out |= Color(mixed) << shift;
    }
    return out;
}

// Lays a glyph's coverage (`width` × `rows`, row-major) over the painter's target with its
// top-left corner at `left`, `top` in target pixels, clipped to the painter's clip.
inline void blend_coverage(Painter& painter, long long left, long long top, int width, int rows,
                           const uint8_t* coverage, Color color) {
    Framebuffer& target = painter.target();
    const Rect clip = painter.clip();
    long long first_column = std::max<long long>(0, clip.x - left);
    long long last_column = std::min<long long>(width, clip.right() - left);
    long long first_row = std::max<long long>(0, clip.y - top);
    long long last_row = std::min<long long>(rows, clip.bottom() - top);
    for (long long row = first_row; row < last_row; ++row) {
        const uint8_t* cover = coverage + size_t(row) * width;
        Color* out = target.data() + size_t(top + row) * target.width() + left;
        for (long long column = first_column; column < last_column; ++column)
            out[column] = blend(out[column], color, cover[column]);
    }
}

}  // namespace pm::gfx
