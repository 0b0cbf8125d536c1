// The system font of the browser build: glyphs drawn ahead of time (see glyph_table.h).
//
// The page has one face, rendered at the pixel sizes the display scales need; a size that is
// not in the table takes the nearest one below it (or the smallest), so the layout still adds
// up, only the text is a little smaller. Font files cannot be opened in a page.
#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "gfx/blend.h"
#include "gfx/gfx.h"
#include "host/web/glyph_table.h"

namespace pm::gfx {

namespace {

class TableFont final : public Font {
public:
    explicit TableFont(const web::GlyphFace& face) : face_(face) {}

    int ascent() const override { return face_.ascent; }
    int descent() const override { return face_.descent; }
    int average_char_width() const override { return face_.average_width; }

    int measure(std::string_view cp437) const override {
        long long width = 0;
        for (char byte : cp437) width += face_.glyphs[static_cast<unsigned char>(byte)].advance;
        return int(std::min<long long>(width, INT_MAX));
    }

    void draw(Painter& painter, int x, int baseline_y, std::string_view cp437, Color color) const override {
        Framebuffer& target = painter.target();
        const Rect clip = painter.clip();
        long long pen = static_cast<long long>(painter.origin().x) + x;
        long long baseline = static_cast<long long>(painter.origin().y) + baseline_y;
        for (char byte : cp437) {
            const web::GlyphEntry& shape = face_.glyphs[static_cast<unsigned char>(byte)];
            long long left = pen + shape.left, top = baseline - shape.top;
            pen += shape.advance;
            long long first_column = std::max<long long>(0, clip.x - left);
            long long last_column = std::min<long long>(shape.width, clip.right() - left);
            long long first_row = std::max<long long>(0, clip.y - top);
            long long last_row = std::min<long long>(shape.rows, clip.bottom() - top);
            for (long long row = first_row; row < last_row; ++row) {
                const uint8_t* coverage = face_.coverage + shape.offset + size_t(row) * shape.width;
                Color* out = target.data() + size_t(top + row) * target.width() + left;
                for (long long column = first_column; column < last_column; ++column)
                    out[column] = blend(out[column], color, coverage[column]);
            }
        }
    }

private:
    const web::GlyphFace& face_;
};

}  // namespace

void Font::start_system_lookup() {}

std::unique_ptr<Font> Font::open_file(const std::string& path, int, std::string& error) {
    error = "A page has only its built-in font; \"" + path + "\" cannot be opened.";
    return nullptr;
}

std::unique_ptr<Font> Font::open_system(int pixel_size, std::string& error) {
    if (web::kGlyphFaceCount == 0) {
        error = "This page was built without a font.";
        return nullptr;
    }
    const web::GlyphFace* best = &web::kGlyphFaces[0];
    for (int i = 0; i < web::kGlyphFaceCount; ++i) {
        const web::GlyphFace& face = web::kGlyphFaces[i];
        if (face.pixel_size == pixel_size) return std::make_unique<TableFont>(face);
        if (face.pixel_size < pixel_size && (best->pixel_size > pixel_size || face.pixel_size > best->pixel_size))
            best = &face;
    }
    return std::make_unique<TableFont>(*best);
}

}  // namespace pm::gfx
