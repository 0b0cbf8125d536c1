// Mixing one colour over another, shared by the painter and the text renderer.
#pragma once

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

}  // namespace pm::gfx
