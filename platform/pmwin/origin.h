// Where the platform's lower-left origin meets the top-down pixels kept inside.
//
// The public calls count y upwards from the bottom of a window: a point or a rectangle in it
// (a pointer position, a drawing call, an invalidated or updated area) from the window's own
// bottom edge, the window's position from its parent's. Inside, geometry is gfx pixels, y
// counted down from the top. Every turn between the two goes through these, given the height
// of the window the coordinates are in (the parent's, for a window's own position); each is
// its own inverse.
//
// Edges and pixels differ by one. A rectangle's sides and a window's position lie between
// rows: an edge `y` up is `height - y` down. A point is a pixel, the row just above the edge of
// the same number: row `y` up is row `height - 1 - y` down, so row 0 is the bottom row either
// way it is named, and `height` itself is just outside the window.
#pragma once

#include <pm.h>

#include "gfx/gfx.h"

namespace pm::win {

// A lone edge (the lower edge of a window, a centre line), from one side to the other.
constexpr int flip_edge(int height, int y) {
    return height - y;
}
// A lone row of pixels, from one side to the other.
constexpr int flip_row(int height, int y) {
    return height - 1 - y;
}

// A pixel of the platform's in a window `height` rows high, and back.
inline gfx::Point to_pixels(int height, const POINTL& point) {
    return {int(point.x), flip_row(height, int(point.y))};
}
inline POINTL to_platform(int height, gfx::Point point) {
    return {point.x, flip_row(height, point.y)};
}

// A rectangle of the platform's (xRight and yTop excluded) in a window `height` rows high, and
// back; for a window's own rectangle, `height` is its parent's.
inline gfx::Rect to_pixels(int height, const RECTL& rect) {
    return {int(rect.xLeft), flip_edge(height, int(rect.yTop)), int(rect.xRight - rect.xLeft),
            int(rect.yTop - rect.yBottom)};
}
inline RECTL to_platform(int height, const gfx::Rect& rect) {
    return {rect.x, flip_edge(height, rect.bottom()), rect.right(), flip_edge(height, rect.y)};
}

}  // namespace pm::win
