// glyphtable: renders the code page 437 glyphs of a font file at given pixel sizes, for a build
// that carries no font engine. The glyphs are loaded, hinted and rendered exactly as the
// desktop build's text renderer does, so both builds draw the same pixels.
//
//   glyphtable FONT.ttf OUTDIR SIZE...
//
// writes OUTDIR/glyphs-SIZE.js for each size: a script that a page loads before its program,
// holding the face in the layout platform/host/web/glyph_table.h reads (base64):
//   (self.tamselGlyphs = self.tamselGlyphs || {})[SIZE] = "<base64>";
// The bytes: int32 pixel size, ascent, descent, average width; 256 entries of 16 bytes
// (int16 left, int16 top, uint16 width, uint16 rows, int16 advance, 2 zero bytes,
// uint32 offset), little-endian; then the coverage, width x rows bytes per glyph.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "gfx/gfx.h"  // cp437_to_unicode

namespace {

int ceil_pixels(FT_Pos value) {
    return int((value + 63) >> 6);
}
bool is_control(unsigned char byte) {
    return byte < 0x20 || byte == 0x7F;
}

struct Glyph {
    int left = 0, top = 0, width = 0, rows = 0, advance = 0;
    std::vector<uint8_t> coverage;
};

Glyph render(FT_Face face, unsigned char byte) {
    Glyph glyph;
    if (is_control(byte)) return glyph;
    FT_UInt index = FT_Get_Char_Index(face, pm::gfx::cp437_to_unicode(byte));
    if (FT_Load_Glyph(face, index, FT_LOAD_DEFAULT | FT_LOAD_TARGET_NORMAL) != 0) return glyph;
    FT_GlyphSlot slot = face->glyph;
    glyph.advance = int((slot->advance.x + 32) >> 6);
    if (FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0) return glyph;
    const FT_Bitmap& bitmap = slot->bitmap;
    bool gray = bitmap.pixel_mode == FT_PIXEL_MODE_GRAY;
    bool mono = bitmap.pixel_mode == FT_PIXEL_MODE_MONO;
    if ((!gray && !mono) || bitmap.pitch < 0 || !bitmap.buffer) return glyph;
    glyph.left = slot->bitmap_left;
    glyph.top = slot->bitmap_top;
    glyph.width = int(bitmap.width);
    glyph.rows = int(bitmap.rows);
    glyph.coverage.resize(size_t(glyph.width) * glyph.rows);
    for (int row = 0; row < glyph.rows; ++row) {
        const unsigned char* source = bitmap.buffer + size_t(row) * bitmap.pitch;
        for (int column = 0; column < glyph.width; ++column)
            glyph.coverage[size_t(row) * glyph.width + column] =
                gray ? source[column] : ((source[column / 8] >> (7 - column % 8)) & 1) * 255;
    }
    return glyph;
}

}  // namespace

void put16(std::vector<uint8_t>& out, int value) {
    out.push_back(uint8_t(value & 0xFF));
    out.push_back(uint8_t((value >> 8) & 0xFF));
}
void put32(std::vector<uint8_t>& out, uint32_t value) {
    put16(out, int(value & 0xFFFF));
    put16(out, int(value >> 16));
}

std::string base64(const std::vector<uint8_t>& bytes) {
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t i = 0; i < bytes.size(); i += 3) {
        uint32_t chunk = uint32_t(bytes[i]) << 16;
        if (i + 1 < bytes.size()) chunk |= uint32_t(bytes[i + 1]) << 8;
        if (i + 2 < bytes.size()) chunk |= bytes[i + 2];
        out += alphabet[(chunk >> 18) & 63];
        out += alphabet[(chunk >> 12) & 63];
        out += i + 1 < bytes.size() ? alphabet[(chunk >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? alphabet[chunk & 63] : '=';
    }
    return out;
}

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: glyphtable FONT.ttf OUTDIR SIZE...\n");
        return 2;
    }
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library)) {
        std::fprintf(stderr, "glyphtable: the font engine could not start\n");
        return 1;
    }
    for (int i = 3; i < argc; ++i) {
        int size = std::atoi(argv[i]);
        FT_Face face = nullptr;
        if (size <= 0 || FT_New_Face(library, argv[1], 0, &face) ||
            FT_Set_Pixel_Sizes(face, 0, FT_UInt(size))) {
            std::fprintf(stderr, "glyphtable: cannot load %s at %s pixels\n", argv[1], argv[i]);
            return 1;
        }
        std::vector<Glyph> glyphs;
        for (int byte = 0; byte < 256; ++byte)
            glyphs.push_back(render(face, static_cast<unsigned char>(byte)));
        const FT_Size_Metrics& metrics = face->size->metrics;
        int ascent = ceil_pixels(metrics.ascender), descent = ceil_pixels(-metrics.descender), average = 0;
        auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
        if (os2 && os2->xAvgCharWidth > 0)
            average = int((FT_MulFix(os2->xAvgCharWidth, metrics.x_scale) + 32) >> 6);
        if (average <= 0) average = glyphs['x'].advance > 0 ? glyphs['x'].advance : 1;
        FT_Done_Face(face);

        std::vector<uint8_t> bytes;
        for (int value : {size, ascent, descent, average}) put32(bytes, uint32_t(value));
        uint32_t offset = 0;
        for (const Glyph& glyph : glyphs) {
            put16(bytes, glyph.left);
            put16(bytes, glyph.top);
            put16(bytes, glyph.width);
            put16(bytes, glyph.rows);
            put16(bytes, glyph.advance);
            put16(bytes, 0);
            put32(bytes, offset);
            offset += uint32_t(glyph.coverage.size());
        }
        for (const Glyph& glyph : glyphs)
            bytes.insert(bytes.end(), glyph.coverage.begin(), glyph.coverage.end());

        std::string path = std::string(argv[2]) + "/glyphs-" + std::to_string(size) + ".js";
        std::FILE* out = std::fopen(path.c_str(), "w");
        if (!out) {
            std::perror(path.c_str());
            return 1;
        }
        std::fprintf(out,
                     "// The system font at %d pixels, drawn by tools/glyphtable from %s.\n"
                     "(self.tamselGlyphs = self.tamselGlyphs || {})[%d] = \"%s\";\n",
                     size, argv[1], size, base64(bytes).c_str());
        if (std::fclose(out) != 0) {
            std::perror(path.c_str());
            return 1;
        }
    }
    FT_Done_FreeType(library);
    return 0;
}
