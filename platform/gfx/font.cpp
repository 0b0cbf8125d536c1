// Text through FreeType: finding the system font, rendering and caching its glyphs.
//
// Texts are code page 437, so a font never needs more than 256 glyphs: each byte's glyph is
// rendered once, anti-aliased and hinted, and kept in a table indexed by the byte. Drawing then
// only mixes cached coverage over the framebuffer. Glyph advances are whole pixels (hinted), so
// `measure` and `draw` agree exactly and text lines up with the frame controls drawn around it.
// A mutex guards the face and the cache: windows of several threads may share one font.
#include "gfx.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H
#include <fontconfig/fontconfig.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <mutex>

#include "blend.h"

namespace pm::gfx {

namespace {

constexpr int largest_pixel_size = 1000;

// FreeType's own words for its error codes (its error list, expanded as a switch), since this
// build of it may carry no error strings.
const char* error_text(FT_Error code) {
#undef FTERRORS_H_
#define FT_ERRORDEF(e, v, s) \
    case v:                  \
        return s;
#define FT_ERROR_START_LIST switch (code) {
#define FT_ERROR_END_LIST }
#include FT_ERRORS_H
    return nullptr;
}

std::string describe(FT_Error code) {
    if (const char* text = FT_Error_String(code)) return text;
    if (const char* text = error_text(code)) return text;
    return "FreeType error " + std::to_string(code);
}

// 26.6 fixed point to whole pixels, rounding up: ascent and descent must hold every glyph.
int ceil_pixels(FT_Pos value) {
    return int((value + 63) >> 6);
}

bool is_control(unsigned char byte) {
    return byte < 0x20 || byte == 0x7F;
}

struct Glyph {
    bool loaded = false;
    int left = 0, top = 0;  // of the bitmap, from the pen position on the baseline
    int width = 0, rows = 0;
    int advance = 0;
    std::vector<uint8_t> coverage;  // width x rows, 0..255
};

class FreeTypeFont final : public Font {
public:
    FreeTypeFont(FT_Library library, FT_Face face);
    ~FreeTypeFont() override;

    int ascent() const override { return ascent_; }
    int descent() const override { return descent_; }
    int average_char_width() const override { return average_width_; }
    int measure(std::string_view cp437) const override;
    void draw(Painter& painter, int x, int baseline_y, std::string_view cp437, Color color) const override;

private:
    const Glyph& glyph(unsigned char byte) const;  // caller holds mutex_
    void render(unsigned char byte, Glyph& glyph) const;

    FT_Library library_;
    FT_Face face_;
    int ascent_ = 0, descent_ = 0, average_width_ = 0;
    mutable std::mutex mutex_;
    mutable std::array<Glyph, 256> cache_;
};

FreeTypeFont::FreeTypeFont(FT_Library library, FT_Face face) : library_(library), face_(face) {
    const FT_Size_Metrics& metrics = face_->size->metrics;
    ascent_ = ceil_pixels(metrics.ascender);
    descent_ = ceil_pixels(-metrics.descender);
    auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face_, FT_SFNT_OS2));
    if (os2 && os2->xAvgCharWidth > 0)
        average_width_ = int((FT_MulFix(os2->xAvgCharWidth, metrics.x_scale) + 32) >> 6);
    if (average_width_ <= 0) average_width_ = std::max(1, measure("x"));
}

FreeTypeFont::~FreeTypeFont() {
    FT_Done_Face(face_);
    FT_Done_FreeType(library_);
}

const Glyph& FreeTypeFont::glyph(unsigned char byte) const {
    Glyph& entry = cache_[byte];
    if (!entry.loaded) {
        render(byte, entry);
        entry.loaded = true;
    }
    return entry;
}

// A glyph that fails to load or render is cached as blank, so a bad glyph costs one attempt.
void FreeTypeFont::render(unsigned char byte, Glyph& glyph) const {
    if (is_control(byte)) return;  // drawn as nothing and takes no room
    FT_UInt index = FT_Get_Char_Index(face_, cp437_to_unicode(byte));
    if (FT_Load_Glyph(face_, index, FT_LOAD_DEFAULT | FT_LOAD_TARGET_NORMAL) != 0) return;
    FT_GlyphSlot slot = face_->glyph;
    glyph.advance = int((slot->advance.x + 32) >> 6);
    if (FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0) return;
    const FT_Bitmap& bitmap = slot->bitmap;
    bool gray = bitmap.pixel_mode == FT_PIXEL_MODE_GRAY;
    bool mono = bitmap.pixel_mode == FT_PIXEL_MODE_MONO;
    if ((!gray && !mono) || bitmap.pitch < 0 || !bitmap.buffer) return;
    glyph.left = slot->bitmap_left;
    glyph.top = slot->bitmap_top;
    glyph.width = int(bitmap.width);
    glyph.rows = int(bitmap.rows);
    glyph.coverage.resize(size_t(glyph.width) * glyph.rows);
    for (int row = 0; row < glyph.rows; ++row) {
        const unsigned char* source = bitmap.buffer + size_t(row) * bitmap.pitch;
        uint8_t* out = glyph.coverage.data() + size_t(row) * glyph.width;
        for (int column = 0; column < glyph.width; ++column)
            out[column] = gray ? source[column] : ((source[column / 8] >> (7 - column % 8)) & 1) * 255;
    }
}

int FreeTypeFont::measure(std::string_view cp437) const {
    std::lock_guard lock(mutex_);
    long long width = 0;
    for (char byte : cp437) width += glyph(static_cast<unsigned char>(byte)).advance;
    return int(std::min<long long>(width, INT_MAX));
}

void FreeTypeFont::draw(Painter& painter, int x, int baseline_y, std::string_view cp437, Color color) const {
    std::lock_guard lock(mutex_);
    long long pen = static_cast<long long>(painter.origin().x) + x;
    long long baseline = static_cast<long long>(painter.origin().y) + baseline_y;
    for (char byte : cp437) {
        const Glyph& shape = glyph(static_cast<unsigned char>(byte));
        blend_coverage(painter, pen + shape.left, baseline - shape.top, shape.width, shape.rows,
                       shape.coverage.data(), color);
        pen += shape.advance;
    }
}

std::unique_ptr<Font> load_face(const std::string& path, int face_index, int pixel_size, std::string& error) {
    if (pixel_size <= 0 || pixel_size > largest_pixel_size) {
        error = "The font size " + std::to_string(pixel_size) + " pixels is not usable.";
        return nullptr;
    }
    FT_Library library = nullptr;
    if (FT_Error code = FT_Init_FreeType(&library)) {
        error = "The font engine could not start: " + describe(code) + ".";
        return nullptr;
    }
    // FreeType would wait on a pipe for good, or read a device without end: only a regular
    // file is handed to it.
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
        error = "The font file \"" + path + "\" cannot be used: it is " +
                (S_ISDIR(info.st_mode) ? "a directory." : "not a regular file.");
        FT_Done_FreeType(library);
        return nullptr;
    }
    FT_Face face = nullptr;
    FT_Error code = FT_New_Face(library, path.c_str(), face_index, &face);
    if (code == 0) code = FT_Set_Pixel_Sizes(face, 0, FT_UInt(pixel_size));
    if (code != 0) {
        // A file that cannot be opened is the usual case (a wrong path): say why in the
        // system's words, which FreeType does not keep.
        std::FILE* probe = code == FT_Err_Cannot_Open_Resource ? std::fopen(path.c_str(), "rb") : nullptr;
        if (code == FT_Err_Cannot_Open_Resource && !probe)
            error = "The font file \"" + path + "\" cannot be read: " + std::strerror(errno) + ".";
        else
            error = "The font file \"" + path + "\" could not be loaded: " + describe(code) + ".";
        if (probe) std::fclose(probe);
        if (face) FT_Done_Face(face);
        FT_Done_FreeType(library);
        return nullptr;
    }
    return std::make_unique<FreeTypeFont>(library, face);
}

struct FaceLocation {
    bool found = false;
    std::string path;
    int face_index = 0;
};

// The file and face index of the system's sans-serif face, as fontconfig picks it.
bool find_sans_serif(std::string& path, int& face_index) {
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("sans-serif"));
    if (!pattern) return false;
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    FcPatternDestroy(pattern);
    if (!match) return false;
    FcChar8* file = nullptr;
    bool found = FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file;
    if (found) path = reinterpret_cast<const char*>(file);
    if (FcPatternGetInteger(match, FC_INDEX, 0, &face_index) != FcResultMatch) face_index = 0;
    FcPatternDestroy(match);
    return found;
}

FaceLocation find_sans_serif() {
    FaceLocation location;
    location.found = find_sans_serif(location.path, location.face_index);
    return location;
}

// The font file TAMSEL_FONT names, or null when it names none.
const char* chosen_font() {
    const char* chosen = std::getenv("TAMSEL_FONT");
    return chosen && *chosen ? chosen : nullptr;
}

std::mutex lookup_mutex;
std::future<FaceLocation> lookup;  // under lookup_mutex; valid once started and not yet taken

}  // namespace

void Font::start_system_lookup() {
    std::lock_guard guard(lookup_mutex);
    static bool started = false;
    if (started || chosen_font()) return;
    started = true;
    lookup = std::async(std::launch::async, [] { return find_sans_serif(); });
}

std::unique_ptr<Font> Font::open_file(const std::string& path, int pixel_size, std::string& error) {
    return load_face(path, 0, pixel_size, error);
}

std::unique_ptr<Font> Font::open_system(int pixel_size, std::string& error) {
    if (const char* chosen = chosen_font()) return open_file(chosen, pixel_size, error);
    FaceLocation location;
    {
        std::lock_guard guard(lookup_mutex);
        location = lookup.valid() ? lookup.get() : find_sans_serif();
    }
    if (!location.found) {
        error =
            "No sans-serif font was found on this system; install one (for example the "
            "package fonts-dejavu-core) or name a font file in TAMSEL_FONT.";
        return nullptr;
    }
    return load_face(location.path, location.face_index, pixel_size, error);
}

}  // namespace pm::gfx
