// The system font of the browser build: glyphs drawn ahead of time (see glyph_table.h).
//
// The page has one face, rendered at the pixel sizes the display scales need; a size that is
// not there takes the nearest one below it (or the smallest), so the layout still adds up,
// only the text is a little smaller. Font files cannot be opened in a page.
#include <emscripten.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "gfx/blend.h"
#include "gfx/gfx.h"
#include "host/web/glyph_table.h"

namespace pm::web {
namespace {

// clang-format off
// Copies the face out of the script the page loaded into the program's memory.
EM_JS(const uint8_t*, js_glyph_face, (int size), {
    const faces = self.tamselGlyphs || {};
    const sizes = Object.keys(faces).map(Number).sort((a, b) => a - b);
    if (!sizes.length) return 0;
    let chosen = sizes[0];
    for (const s of sizes) if (s <= size) chosen = s;
    const bytes = Module.tamselFromBase64(faces[chosen]);
    const pointer = _malloc(bytes.length);
    HEAPU8.set(bytes, pointer);
    return pointer;
});
// clang-format on

}  // namespace

const uint8_t* load_glyph_face(int pixel_size) {
    return js_glyph_face(pixel_size);
}

}  // namespace pm::web

namespace pm::gfx {

namespace {

struct GlyphFace {
    web::GlyphFaceHeader header;
    const web::GlyphEntry* glyphs;
    const uint8_t* coverage;
};

class TableFont final : public Font {
public:
    explicit TableFont(const uint8_t* bytes) {
        std::memcpy(&face_.header, bytes, sizeof face_.header);
        face_.glyphs = reinterpret_cast<const web::GlyphEntry*>(bytes + sizeof face_.header);
        face_.coverage = bytes + sizeof face_.header + 256 * sizeof(web::GlyphEntry);
    }

    int ascent() const override { return face_.header.ascent; }
    int descent() const override { return face_.header.descent; }
    int average_char_width() const override { return face_.header.average_width; }

    int measure(std::string_view cp437) const override {
        long long width = 0;
        for (char byte : cp437) width += face_.glyphs[static_cast<unsigned char>(byte)].advance;
        return int(std::min<long long>(width, INT_MAX));
    }

    void draw(Painter& painter, int x, int baseline_y, std::string_view cp437, Color color) const override {
        long long pen = static_cast<long long>(painter.origin().x) + x;
        long long baseline = static_cast<long long>(painter.origin().y) + baseline_y;
        for (char byte : cp437) {
            const web::GlyphEntry& shape = face_.glyphs[static_cast<unsigned char>(byte)];
            blend_coverage(painter, pen + shape.left, baseline - shape.top, shape.width, shape.rows,
                           face_.coverage + shape.offset, color);
            pen += shape.advance;
        }
    }

private:
    GlyphFace face_;
};

}  // namespace

void Font::start_system_lookup() {}

std::unique_ptr<Font> Font::open_file(const std::string& path, int, std::string& error) {
    error = "A page has only its built-in font; \"" + path + "\" cannot be opened.";
    return nullptr;
}

std::unique_ptr<Font> Font::open_system(int pixel_size, std::string& error) {
    const uint8_t* face = web::load_glyph_face(pixel_size);
    if (!face) {
        error = "the page loaded no glyphs (glyphs-SIZE.js) before the program";
        return nullptr;
    }
    return std::make_unique<TableFont>(face);
}

}  // namespace pm::gfx
