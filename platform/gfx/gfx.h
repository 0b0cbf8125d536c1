// Software drawing: framebuffers, a clipped painter, text and decoded pictures.
//
// Everything the window system shows is drawn here, into 32-bit framebuffers that a host
// only presents. Coordinates are pixels with the origin at the top-left corner and y growing
// downwards; the window services convert from the platform's lower-left origin before they
// call in here.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pm::gfx {

using Color = uint32_t;  // 0xAARRGGBB; alpha 0xFF is opaque

constexpr Color rgb(uint8_t r, uint8_t g, uint8_t b) {
    return 0xFF000000u | (uint32_t(r) << 16) | (uint32_t(g) << 8) | b;
}

struct Point {
    int x = 0, y = 0;
};

struct Rect {
    int x = 0, y = 0, width = 0, height = 0;

    int right() const { return x + width; }    // exclusive
    int bottom() const { return y + height; }  // exclusive
    bool empty() const { return width <= 0 || height <= 0; }
    bool contains(Point p) const { return p.x >= x && p.y >= y && p.x < right() && p.y < bottom(); }
    Rect intersected(const Rect& other) const;
    Rect united(const Rect& other) const;  // bounding box; an empty side is ignored
    Rect translated(int dx, int dy) const { return {x + dx, y + dy, width, height}; }
    Rect inset(int d) const { return {x + d, y + d, width - 2 * d, height - 2 * d}; }
    bool operator==(const Rect&) const = default;
};

// A decoded picture; alpha 0 marks a transparent pixel.
struct Image {
    int width = 0, height = 0;
    std::vector<Color> pixels;  // row-major, top row first
    Color at(int x, int y) const { return pixels[size_t(y) * width + x]; }
};

// The picture `factor` times smaller: each factor x factor block one pixel, the average of its
// opaque pixels, or transparent when most of it is, so thin strokes survive (shrink.cpp).
Image shrink(const Image& image, int factor);

class Framebuffer {
public:
    Framebuffer() = default;
    Framebuffer(int width, int height, Color fill = rgb(0, 0, 0));
    void resize(int width, int height, Color fill = rgb(0, 0, 0));  // contents are not kept
    int width() const { return width_; }
    int height() const { return height_; }
    Color* data() { return pixels_.data(); }
    const Color* data() const { return pixels_.data(); }
    Color at(int x, int y) const { return pixels_[size_t(y) * width_ + x]; }
    Image to_image() const;
    Image crop(const Rect& rect) const;

private:
    int width_ = 0, height_ = 0;
    std::vector<Color> pixels_;
};

// A font and its metrics. The window system uses one proportional system font.
class Font {
public:
    // Loads the font file named by TAMSEL_FONT, else the system's sans-serif face found
    // through fontconfig, at `pixel_size`. Returns nullptr and fills `error` when none loads.
    static std::unique_ptr<Font> open_system(int pixel_size, std::string& error);
    // Starts looking for the system's face in the background (fontconfig reads its whole
    // configuration first, which takes longer than anything else at start-up), so that the
    // search overlaps other work; open_system then takes its result. Optional; once only.
    static void start_system_lookup();
    static std::unique_ptr<Font> open_file(const std::string& path, int pixel_size, std::string& error);
    virtual ~Font() = default;

    virtual int ascent() const = 0;   // pixels above the baseline
    virtual int descent() const = 0;  // pixels below the baseline
    int height() const { return ascent() + descent(); }
    virtual int average_char_width() const = 0;
    // Width in pixels of code page 437 text as drawn (no mnemonic handling).
    virtual int measure(std::string_view cp437) const = 0;
    // Draws code page 437 text with its baseline at `baseline_y`, clipped to the painter.
    virtual void draw(class Painter& painter, int x, int baseline_y, std::string_view cp437,
                      Color color) const = 0;
};

// Code page 437, the programs' character set. Control codes (below 0x20, and 0x7F) map to
// themselves; the text renderer draws them as nothing.
char32_t cp437_to_unicode(unsigned char byte);
// The same text in UTF-8, e.g. for a host window's title.
std::string cp437_to_utf8(std::string_view cp437);
// UTF-8 text (the clipboard's) in code page 437.
std::string utf8_to_cp437(std::string_view utf8);

// Splits a menu or title text at its mnemonic marker: "~Send" -> "Send", index 0.
// A doubled "~~" stands for one tilde. `mnemonic_index` is -1 when there is none.
struct MnemonicText {
    std::string text;
    int mnemonic_index = -1;
};
MnemonicText strip_mnemonic(std::string_view cp437);

// Draws into a framebuffer, clipped to a rectangle, with an origin of its own.
class Painter {
public:
    Painter(Framebuffer& target, Rect clip, Point origin = {});
    Painter(Framebuffer& target);

    Framebuffer& target() { return target_; }
    Rect clip() const { return clip_; }
    Point origin() const { return origin_; }
    // A painter for a sub-area: origin moved to `area`'s corner, clip narrowed to it.
    Painter sub(const Rect& area) const;

    void fill_rect(const Rect& rect, Color color);
    void hline(int x, int y, int width, Color color);
    void vline(int x, int y, int height, Color color);
    void frame_rect(const Rect& rect, Color color, int thickness = 1);
    // A 3D edge of the era: `raised` lights the top-left and shades the bottom-right.
    enum class Bevel { Raised, Sunken };
    void bevel(const Rect& rect, Bevel style, Color light, Color shadow, int thickness = 1);
    void dotted_rect(const Rect& rect, Color color);
    void put_pixel(int x, int y, Color color);
    // A line one pixel wide from (x0, y0) to (x1, y1), both ends included.
    void line(int x0, int y0, int x1, int y1, Color color);
    // Draws an image; pixels with alpha 0 are left alone. `scale` repeats each pixel.
    void draw_image(const Image& image, int x, int y, int scale = 1);
    // A small solid triangle pointing right, for cascade marks; `size` is its height.
    void arrow_right(int x, int y, int size, Color color);

    // Text helpers that also handle mnemonics: the tilde is not shown; the letter after it
    // is underlined when `underline_mnemonic` is set.
    void text(const Font& font, int x, int baseline_y, std::string_view cp437, Color color);
    void mnemonic_text(const Font& font, int x, int baseline_y, std::string_view cp437_with_tilde,
                       Color color, bool underline_mnemonic = true);

private:
    Framebuffer& target_;
    Rect clip_;
    Point origin_;
};

// Width of a text after its tilde is removed.
int measure_mnemonic_text(const Font& font, std::string_view cp437_with_tilde);

// The lines of a text broken at spaces to fit `width` pixels, and at its line feeds; a word
// wider than `width` stands on a line of its own. With `mnemonic` each line is measured as
// drawn with its tilde removed.
std::vector<std::string> break_lines(const Font& font, std::string_view text, int width, bool mnemonic);

// The platform's picture formats. Each returns nullopt for anything malformed; no byte
// outside `data` is ever read.
std::optional<Image> decode_bitmap(std::span<const uint8_t> data);  // 1.x "BM" bitmap
struct Pointer {
    Image image;                       // transparent where the AND mask is 1
    int hotspot_x = 0, hotspot_y = 0;  // from the lower-left corner, as stored
};
std::optional<Pointer> decode_pointer(std::span<const uint8_t> data);  // 1.x "CI" colour pointer

// Writes a PNG file; false (and `error`) when it cannot.
bool write_png(const std::string& path, const Image& image, std::string& error);
std::optional<Image> read_png(const std::string& path, std::string& error);

}  // namespace pm::gfx
