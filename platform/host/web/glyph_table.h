// The system font of the browser build, drawn ahead of time.
//
// A page carries no font engine and no font file: the build renders the 256 glyphs of code
// page 437 once per pixel size with the same engine, face and settings as the desktop build
// (tools/glyphtable), and the page draws them from this table, so its text has the desktop's
// pixels exactly.
#pragma once

#include <cstdint>

namespace pm::web {

struct GlyphEntry {
    int16_t left, top;      // of the bitmap, from the pen position on the baseline
    uint16_t width, rows;   // of the bitmap
    int16_t advance;        // whole pixels
    uint32_t offset;        // of its coverage (width x rows bytes, 0..255) in the face's data
};

struct GlyphFace {
    int pixel_size;
    int ascent, descent, average_width;
    const GlyphEntry* glyphs;     // 256, indexed by the code page 437 byte
    const uint8_t* coverage;
};

extern const GlyphFace kGlyphFaces[];
extern const int kGlyphFaceCount;

}  // namespace pm::web
