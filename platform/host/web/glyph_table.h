// The system font of the browser build, drawn ahead of time.
//
// A page carries no font engine and no font file: the build renders the 256 glyphs of code
// page 437 once per pixel size with the same engine, face and settings as the desktop build
// (tools/glyphtable writes glyphs-SIZE.js), the page loads the one size its display scale
// needs before the program, and the program draws from it, so its text has the desktop's
// pixels exactly.
#pragma once

#include <cstdint>

namespace pm::web {

struct GlyphEntry {
    int16_t left, top;     // of the bitmap, from the pen position on the baseline
    uint16_t width, rows;  // of the bitmap
    int16_t advance;       // whole pixels
    int16_t unused;
    uint32_t offset;  // of its coverage (width x rows bytes, 0..255) in the face's data
};
static_assert(sizeof(GlyphEntry) == 16);

struct GlyphFaceHeader {
    int32_t pixel_size, ascent, descent, average_width;
};

// The face the page loaded for `pixel_size` (or the nearest smaller one it has, else the
// smallest), as the bytes glyphtable wrote: a header, 256 entries, the coverage. Null when the
// page has none. The bytes stay for the program's life.
const uint8_t* load_glyph_face(int pixel_size);

}  // namespace pm::web
