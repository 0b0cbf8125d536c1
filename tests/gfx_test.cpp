// Tests of the drawing library: clipping of every primitive, the shapes they draw, text with
// the pinned font, mnemonics, the bitmap and pointer decoders (good and malformed input) and
// PNG files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>

#include "gfx/gfx.h"

namespace {

using namespace pm::gfx;

// Draws into small framebuffers and decodes byte arrays built in place, then compares pixels,
// measurements and error texts with expected values. Drawing tests start from a framebuffer filled
// with this background colour, so a pixel that still equals it counts as untouched, and picture()
// turns the result into text. The clipping test crosses a table of primitives with a table of
// rectangles. The decoder tests build a well-formed file with header(), put16() and put32(), show
// that it decodes, then cut or patch the same bytes and expect a refusal, so a change to a builder
// also moves the offsets that the patches rely on.
constexpr Color background = rgb(10, 20, 30);
constexpr Color ink = rgb(200, 100, 50);
constexpr Color light = rgb(255, 255, 255);
constexpr Color shadow = rgb(64, 64, 64);

// The framebuffer as rows of characters: '.' background, '?' any colour not in `names`.
std::string picture(const Framebuffer& framebuffer, const std::map<Color, char>& names) {
    std::string out;
    for (int y = 0; y < framebuffer.height(); ++y) {
        for (int x = 0; x < framebuffer.width(); ++x) {
            Color pixel = framebuffer.at(x, y);
            auto found = names.find(pixel);
            // The background is tested before the map, so an entry for the background colour in
            // `names` would have no effect. A colour that nobody named becomes '?', which makes
            // the comparison fail visibly.
            out += pixel == background ? '.' : found != names.end() ? found->second : '?';
        }
        // The last row ends in a newline too, so a 6 x 5 framebuffer gives 5 * 7 = 35 characters
        // and expected strings must end the same way.
        out += '\n';
    }
    return out;
}

// Uses EXPECT_TRUE because the ASSERT macros need a function returning void. On failure the null
// pointer is still returned, so a test has to assert it before using the font.
std::unique_ptr<Font> test_font(int pixel_size = 13) {
    std::string error;
    auto font = Font::open_file(TAMSEL_TEST_FONT, pixel_size, error);
    EXPECT_TRUE(font) << error;
    return font;
}

// ---- Geometry and framebuffers ----

TEST(Rect, IntersectAndUnite) {
    // In the first row the intersection runs from max(0, 5) = 5 to min(10, 15) = 10, which gives
    // width 5, while the union runs from 0 to 15. In the last row x + width would exceed INT_MAX;
    // with the right edge held at INT_MAX, the intersection keeps INT_MAX - (INT_MAX - 1) = 1
    // column.
    struct Case {
        Rect a, b, intersection, union_;
    } cases[] = {
        {{0, 0, 10, 10}, {5, 5, 10, 10}, {5, 5, 5, 5}, {0, 0, 15, 15}},
        {{0, 0, 10, 10}, {20, 20, 5, 5}, {}, {0, 0, 25, 25}},
        {{0, 0, 10, 10}, {0, 0, 0, 0}, {}, {0, 0, 10, 10}},  // an empty side is ignored
        {{3, 3, -4, 5}, {1, 1, 2, 2}, {}, {1, 1, 2, 2}},     // negative size is empty
        {{INT_MAX - 1, 0, INT_MAX, 5},
         {0, 0, INT_MAX, 5},
         {INT_MAX - 1, 0, 1, 5},
         {0, 0, INT_MAX, 5}},  // no overflow, clamped
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.a.intersected(c.b), c.intersection);
        EXPECT_EQ(c.a.united(c.b), c.union_);
    }
}

TEST(Framebuffer, CropKeepsOnlyWhatIsInside) {
    Framebuffer framebuffer(4, 3, background);
    // Marks the last pixel of the 4 x 3 area. The crop below starts at (2, 1), so the mark must
    // turn up at (3 - 2, 2 - 1) = (1, 1) of the cropped image.
    Painter(framebuffer).put_pixel(3, 2, ink);
    // The requested 10 x 10 is cut to what the framebuffer has from (2, 1) on: 4 - 2 = 2 columns
    // and 3 - 1 = 2 rows.
    Image crop = framebuffer.crop({2, 1, 10, 10});
    ASSERT_EQ(crop.width, 2);
    ASSERT_EQ(crop.height, 2);
    EXPECT_EQ(crop.at(1, 1), ink);
    EXPECT_EQ(crop.at(0, 0), background);
    // This rectangle ends at -3 both ways, so it misses the framebuffer altogether and the crop
    // has no pixels.
    EXPECT_EQ(framebuffer.crop({-5, -5, 2, 2}).pixels.size(), 0u);
    EXPECT_EQ(framebuffer.to_image().pixels.size(), 12u);

    // One negative dimension empties both: the height reads 0 afterwards although 7 alone would be
    // valid.
    framebuffer.resize(-3, 7);
    EXPECT_EQ(framebuffer.width(), 0);
    EXPECT_EQ(framebuffer.height(), 0);
    Painter(framebuffer).fill_rect({0, 0, 5, 5}, ink);  // nothing to draw into, no crash
}

// ---- Clipping: every primitive at every edge writes nothing outside the clip ----

struct Placement {
    const char* name;
    Rect rect;  // in the painter's own coordinates, where the clip is [4, 16) both ways
    // Says whether part of a two-pixel outline falls into the clip. For "across left edge" the
    // right side lies at x = 6 and 7, inside [4, 16). False only drops the demand for ink: "around
    // everything" has its outline far outside, yet a fill still covers the clip.
    bool has_edge_in_clip;
};

// The rows with INT_MAX and INT_MIN are there for the arithmetic. INT_MAX - 2 plus a width of
// INT_MAX does not fit an int, so a right edge computed by plain addition would overflow; INT_MIN
// plus INT_MAX is -1, just short of the origin.
const Placement placements[] = {
    {"inside", {6, 6, 4, 4}, true},
    {"across left edge", {0, 6, 8, 4}, true},
    {"across top edge", {6, 0, 4, 8}, true},
    {"across right edge", {12, 6, 8, 4}, true},
    {"across bottom edge", {6, 12, 4, 8}, true},
    {"around everything", {-50, -50, 200, 200}, false},
    {"negative size", {8, 8, -5, -5}, false},
    {"far right and down", {INT_MAX - 2, INT_MAX - 2, INT_MAX, INT_MAX}, false},
    {"far left and up", {INT_MIN, INT_MIN, INT_MAX, INT_MAX}, false},
    {"huge size", {-10, -10, INT_MAX, INT_MAX}, false},
    {"zero size", {6, 6, 0, 0}, false},
};

struct Primitive {
    const char* name;
    // Takes the whole placement, but a primitive uses only the parts it has parameters for:
    // put_pixel reads just x and y, so a rectangle of zero size still makes it draw one pixel.
    std::function<void(Painter&, const Rect&)> draw;
    bool draws_its_outline;  // then a placement with an edge in the clip leaves ink inside
};

const Image& three_by_three() {
    // A function-local static, so the returned reference stays valid for the whole run. The nine
    // pixels are opaque ink, so none is skipped as transparent.
    static const Image image{3, 3, std::vector<Color>(9, ink)};
    return image;
}

std::vector<Primitive> primitives() {
    // Static because the text lambdas use the font after this function has returned, and because a
    // lambda without captures can name a static local but not an ordinary one.
    static auto font = test_font();
    // The text entries shift the baseline down by 1 and 2. With the placement at INT_MAX - 2 the
    // larger sum is exactly INT_MAX, so the test itself does not overflow before the painter is
    // called.
    return {
        {"fill_rect", [](Painter& p, const Rect& r) { p.fill_rect(r, ink); }, true},
        {"hline", [](Painter& p, const Rect& r) { p.hline(r.x, r.y, r.width, ink); }, false},
        {"vline", [](Painter& p, const Rect& r) { p.vline(r.x, r.y, r.height, ink); }, false},
        {"frame_rect", [](Painter& p, const Rect& r) { p.frame_rect(r, ink, 2); }, true},
        {"bevel", [](Painter& p, const Rect& r) { p.bevel(r, Painter::Bevel::Raised, ink, ink, 2); }, true},
        {"dotted_rect", [](Painter& p, const Rect& r) { p.dotted_rect(r, ink); }, false},
        {"put_pixel", [](Painter& p, const Rect& r) { p.put_pixel(r.x, r.y, ink); }, false},
        {"draw_image", [](Painter& p, const Rect& r) { p.draw_image(three_by_three(), r.x, r.y); }, false},
        {"draw_image scaled",
         [](Painter& p, const Rect& r) {
             // The scale follows the placement, 8 / 3 = 2 for a width of 8. The lower bound of 1
             // keeps the image drawn for zero and negative widths, where a scale of 0 would paint
             // nothing and test nothing.
             p.draw_image(three_by_three(), r.x, r.y, std::max(1, r.width / 3));
         },
         false},
        {"draw_image huge scale",
         [](Painter& p, const Rect& r) { p.draw_image(three_by_three(), r.x, r.y, INT_MAX); }, false},
        {"arrow_right", [](Painter& p, const Rect& r) { p.arrow_right(r.x, r.y, r.height, ink); }, false},
        {"text", [](Painter& p, const Rect& r) { p.text(*font, r.x, r.y + 1, "Wg\xDB\xDB", ink); }, false},
        {"mnemonic_text",
         [](Painter& p, const Rect& r) { p.mnemonic_text(*font, r.x, r.y + 2, "~W~~g", ink); }, false},
    };
}

TEST(PainterClipping, NoPrimitiveWritesOutsideItsClip) {
    // Covers 6 to 17 both ways, which leaves a margin of six pixels on each side of the 24 x 24
    // framebuffer where a stray write can be seen. Less the origin (2, 2) this is the [4, 16) that
    // the placements assume, so these numbers must change together.
    const Rect clip_in_framebuffer{6, 6, 12, 12};
    for (const Primitive& primitive : primitives()) {
        for (const Placement& placement : placements) {
            SCOPED_TRACE(std::string(primitive.name) + ", " + placement.name);
            // A new framebuffer for each pair of primitive and placement, so ink left by one pair
            // cannot be counted for the next.
            Framebuffer framebuffer(24, 24, background);
            // Origin (2, 2): the clip is [4, 16) in the painter's own coordinates.
            Painter painter = Painter(framebuffer, clip_in_framebuffer).sub({2, 2, 20, 20});
            primitive.draw(painter, placement.rect);

            // Pixels are sorted by the clip in framebuffer coordinates, not by the painter's, so a
            // wrong origin in sub() cannot hide a wrong clip.
            int inside = 0, outside = 0;
            for (int y = 0; y < 24; ++y)
                for (int x = 0; x < 24; ++x)
                    if (framebuffer.at(x, y) != background)
                        ++(clip_in_framebuffer.contains({x, y}) ? inside : outside);
            EXPECT_EQ(outside, 0);
            // Without this demand a primitive that drew nothing would pass. The "inside" placement
            // must leave ink for each primitive, and placements that cross an edge must do so for
            // those that draw a solid outline.
            bool must_draw = std::string(placement.name) == "inside" ||
                             (primitive.draws_its_outline && placement.has_edge_in_clip);
            if (must_draw) {
                EXPECT_GT(inside, 0);
            }
        }
    }
}

TEST(PainterClipping, SubPainterMovesOriginAndNarrowsClip) {
    Framebuffer framebuffer(8, 4, background);
    Painter painter = Painter(framebuffer).sub({2, 1, 3, 2});
    EXPECT_EQ(painter.clip(), (Rect{2, 1, 3, 2}));
    // In framebuffer coordinates this fill starts at (2 - 1, 1 - 1) = (1, 0) and reaches past the
    // right and bottom edges. Only the 3 x 2 clip may take ink.
    painter.fill_rect({-1, -1, 10, 10}, ink);
    EXPECT_EQ(picture(framebuffer, {{ink, '#'}}),
              "........\n"
              "..###...\n"
              "..###...\n"
              "........\n");
    // A sub-area of a sub-area is clipped by both.
    Painter inner = painter.sub({2, 1, 5, 5});
    // The inner origin is (2 + 2, 1 + 1) = (4, 2). The outer clip ends at x = 5 and y = 3, so one
    // pixel is left of the requested 5 x 5. clip() reports framebuffer coordinates.
    EXPECT_EQ(inner.clip(), (Rect{4, 2, 1, 1}));
    // The sub-area starts far beyond the framebuffer and its end does not fit an int. The clip has
    // to come out empty rather than wrap round to something visible.
    EXPECT_TRUE(Painter(framebuffer).sub({INT_MAX, INT_MAX, 5, 5}).clip().empty());
}

// ---- The shapes the primitives draw ----

TEST(PainterShapes, DrawExactPixels) {
    // Each shape is drawn on its own 6 x 5 framebuffer. The expected string is read row by row,
    // with '#', 'L' and 'S' as named in the loop at the end.
    struct Case {
        const char* name;
        std::function<void(Painter&)> draw;
        const char* expected;
    } cases[] = {
        {"fill_rect",
         [](Painter& p) {
             p.fill_rect({1, 1, 3, 2}, ink);
         },
         "......\n.###..\n.###..\n......\n......\n"},
        {"frame_rect",
         [](Painter& p) {
             p.frame_rect({0, 0, 5, 4}, ink);
         },
         "#####.\n#...#.\n#...#.\n#####.\n......\n"},
        {"frame_rect thick",
         [](Painter& p) {
             // Two pixels on each side leave a hole of 6 - 4 = 2 columns by 5 - 4 = 1 row, which
             // is the pair of dots in the middle row.
             p.frame_rect({0, 0, 6, 5}, ink, 2);
         },
         "######\n######\n##..##\n######\n######\n"},
        {"bevel raised",
         [](Painter& p) {
             // The light edge takes the top row and left column, but the top right and bottom left
             // corners belong to the second colour. Sunken swaps the colours and leaves the corner
             // rule as it is.
             p.bevel({0, 0, 4, 4}, Painter::Bevel::Raised, light, shadow);
         },
         "LLLS..\nL..S..\nL..S..\nSSSS..\n......\n"},
        {"bevel sunken",
         [](Painter& p) {
             p.bevel({0, 0, 4, 4}, Painter::Bevel::Sunken, light, shadow);
         },
         "SSSL..\nS..L..\nS..L..\nLLLL..\n......\n"},
        {"bevel two rings",
         [](Painter& p) {
             // The second ring is a complete bevel one pixel further in, 4 x 3 at (1, 1). Row 1
             // therefore reads outer L, inner LLL, inner S, outer S.
             p.bevel({0, 0, 6, 5}, Painter::Bevel::Raised, light, shadow, 2);
         },
         "LLLLLS\nLLLLSS\nLL..SS\nLSSSSS\nSSSSSS\n"},
        {"arrow_right", [](Painter& p) { p.arrow_right(1, 0, 5, ink); },
         ".#....\n.##...\n.###..\n.##...\n.#....\n"},
        {"dotted_rect",
         [](Painter& p) {
             // Dots fall on outline pixels where x + y is even. The sides at x = 0 and x = 4 have
             // an odd sum in row 1, so that row stays blank.
             p.dotted_rect({0, 0, 5, 3}, ink);
         },
         "#.#.#.\n......\n#.#.#.\n......\n......\n"},
        {"hline and vline",
         [](Painter& p) {
             // The third argument is a length in pixels, not an end: from x = 1 with length 3 the
             // line covers 1, 2 and 3.
             p.hline(1, 0, 3, ink);
             p.vline(5, 1, 3, ink);
         },
         ".###..\n.....#\n.....#\n.....#\n......\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Framebuffer framebuffer(6, 5, background);
        Painter painter(framebuffer);
        c.draw(painter);
        EXPECT_EQ(picture(framebuffer, {{ink, '#'}, {light, 'L'}, {shadow, 'S'}}), c.expected);
    }
}

TEST(PainterShapes, DrawImageSkipsTransparentPixelsAndScales) {
    // White with an alpha of zero. It differs from `light` only in alpha, so the test tells
    // skipping by alpha from skipping by colour.
    const Color clear = 0x00FFFFFF;
    Image image{2, 2, {ink, clear, light, ink}};
    Framebuffer framebuffer(6, 5, background);
    // At scale 2 each source pixel becomes a 2 x 2 block. The clear pixel would cover x = 3 and 4
    // in rows 0 and 1, which stay background.
    Painter(framebuffer).draw_image(image, 1, 0, 2);
    EXPECT_EQ(picture(framebuffer, {{ink, '#'}, {light, 'L'}}),
              ".##...\n"
              ".##...\n"
              ".LL##.\n"
              ".LL##.\n"
              "......\n");
    Painter(framebuffer).draw_image(image, 0, 0, 0);            // no scale: nothing drawn
    Painter(framebuffer).draw_image(Image{5, 5, {ink}}, 0, 0);  // too few pixels: ignored
    // The image above began at x = 1, so (0, 0) can have changed only if one of the last two calls
    // drew something.
    EXPECT_EQ(framebuffer.at(0, 0), background);
}

// ---- Text ----

TEST(Font, MetricsAndMeasuring) {
    auto font = test_font();
    ASSERT_TRUE(font);
    EXPECT_GT(font->ascent(), 8);
    EXPECT_GT(font->descent(), 1);
    EXPECT_EQ(font->height(), font->ascent() + font->descent());
    EXPECT_GT(font->average_char_width(), 3);
    EXPECT_LT(font->average_char_width(), 13);
    EXPECT_EQ(font->measure(""), 0);
    // Widths simply add up, with no kerning between letters. The underline test below relies on
    // this when it finds the marked letter from the widths of "Se" and "Sen".
    EXPECT_EQ(font->measure("Send"),
              font->measure("S") + font->measure("e") + font->measure("n") + font->measure("d"));
    EXPECT_GT(font->measure("W"), font->measure("i"));
    // Control codes are never meant to reach the font; they take no room and draw nothing.
    EXPECT_EQ(font->measure("a\tb\x08"), font->measure("ab"));
    // Code page 437 bytes reach the font as their Unicode characters.
    EXPECT_EQ(font->measure("\x80"), font->measure("C"));  // C with cedilla
    EXPECT_GT(font->measure("\xC4\xC4"), 0);               // box drawing
}

TEST(Font, DrawsAntialiasedTextInsideItsBox) {
    auto font = test_font();
    ASSERT_TRUE(font);
    Framebuffer framebuffer(80, 30, background);
    Painter painter(framebuffer);
    // Leaves free space around the text, so glyphs that stray from their box show up instead of
    // being cut off by the framebuffer.
    const int x = 5, baseline = 18;
    painter.text(*font, x, baseline, "Send\t\x08\x01", light);

    int inked = 0, partial = 0;
    // Starts empty. united() ignores an empty side, so the first inked pixel alone becomes the box
    // and (0, 0) is not drawn into it.
    Rect box{};
    for (int py = 0; py < 30; ++py)
        for (int px = 0; px < 80; ++px) {
            Color pixel = framebuffer.at(px, py);
            if (pixel == background) continue;
            ++inked;
            // A pixel that is neither background nor the full text colour is a blend of the two,
            // as smoothed glyph edges produce.
            if (pixel != light) ++partial;
            box = box.united({px, py, 1, 1});
        }
    EXPECT_GT(inked, 20);
    EXPECT_GT(partial, 0) << "glyphs are anti-aliased";
    EXPECT_GE(box.x, x - 1);
    // The limit is measured from "Send" alone, so any room or ink given to the three control codes
    // after it would break it. One pixel of slack allows for smoothing.
    EXPECT_LE(box.right(), x + font->measure("Send") + 1);
    EXPECT_GE(box.y, baseline - font->ascent());
    EXPECT_LE(box.bottom(), baseline + 1);  // no descenders in "Send"
}

TEST(Font, OpeningFailsWithAClearMessage) {
    std::string error;
    // Each failure names the file and says why in words, not as a bare code.
    EXPECT_FALSE(Font::open_file("/nonexistent/face.ttf", 13, error));
    EXPECT_NE(error.find("\"/nonexistent/face.ttf\" cannot be read: No such file or directory"),
              std::string::npos)
        << error;
    // Cleared before each new attempt, so that a message left by an earlier failure cannot satisfy
    // the next check.
    error.clear();
    EXPECT_FALSE(Font::open_file(TAMSEL_TEST_FONT, 0, error));
    EXPECT_NE(error.find("not usable"), std::string::npos) << error;
    error.clear();
    // A readable file that is no font, to get past the reading step and reach the failure of the
    // font loader.
    EXPECT_FALSE(Font::open_file(TAMSEL_SOURCE_DIR "/tests/gfx_test.cpp", 13, error));
    EXPECT_NE(error.find("gfx_test.cpp\" could not be loaded: unknown file format"), std::string::npos)
        << error;
    EXPECT_EQ(error.find("FreeType error"), std::string::npos) << error;
    // A pipe would hold start-up for good, a device be read without end: refused at once.
    std::string fifo = "/tmp/gfx_test-font-fifo-" + std::to_string(::getpid());
    // Opening a pipe for reading normally blocks until someone opens it for writing, and nobody
    // does here. Should open_file wait for that, the test would hang rather than fail.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& path : {fifo, std::string("/dev/zero"), std::string("/tmp")}) {
        error.clear();
        EXPECT_FALSE(Font::open_file(path, 13, error));
        EXPECT_NE(error.find("\"" + path + "\" cannot be used: it is "), std::string::npos) << error;
    }
    ::unlink(fifo.c_str());
}

TEST(Font, SystemFontHonoursTamselFont) {
    const char* saved = std::getenv("TAMSEL_FONT");
    // A copy, because the setenv calls below may invalidate the pointer that getenv returned.
    // `saved` itself is used afterwards only to tell an unset variable from an empty one.
    std::string kept = saved ? saved : "";
    std::string error;
    setenv("TAMSEL_FONT", "/nonexistent/chosen.ttf", 1);
    // A chosen font that cannot be read is an error: there is no quiet fallback to another font.
    EXPECT_FALSE(Font::open_system(13, error));
    EXPECT_NE(error.find("/nonexistent/chosen.ttf"), std::string::npos) << error;
    setenv("TAMSEL_FONT", TAMSEL_TEST_FONT, 1);
    auto font = Font::open_system(13, error);
    ASSERT_TRUE(font) << error;
    EXPECT_EQ(font->measure("Tamsel"), test_font()->measure("Tamsel"));
    if (saved)
        setenv("TAMSEL_FONT", kept.c_str(), 1);
    else
        unsetenv("TAMSEL_FONT");
}

TEST(Cp437, ConvertsToUnicode) {
    struct Case {
        const char* cp437;
        const char* utf8;
    } cases[] = {
        {"Tamsel 12", "Tamsel 12"},
        {"\x80\x82\x9E", "\u00C7\u00E9\u20A7"},
        {"\xB0\xC4\xDB", "\u2591\u2500\u2588"},
        {"\xE1\xE3\xFD\xFF", "\u00DF\u03C0\u00B2\u00A0"},
    };
    // One input byte can grow to several: 0x80 becomes U+00C7, two bytes in UTF-8, and 0x9E
    // becomes U+20A7, three bytes.
    for (const Case& c : cases) EXPECT_EQ(cp437_to_utf8(c.cp437), c.utf8) << c.cp437;
}

// ---- Mnemonics ----

TEST(Mnemonic, StripMarkers) {
    struct Case {
        const char* input;
        const char* text;
        // Position in the stripped text, not in the input, or -1 without a marked letter. In
        // "~~~Mixed" the first two tildes give one literal tilde at 0 and the third marks the M at
        // 1.
        int index;
    } cases[] = {
        {"~Send message", "Send message", 0},
        {"Item ~81", "Item 81", 5},
        {"No marker", "No marker", -1},
        {"Tilde ~~ here", "Tilde ~ here", -1},
        {"~~~Mixed", "~Mixed", 1},
        {"Trailing~", "Trailing", -1},
        {"~A~B", "AB", 0},  // only the first marker counts
        {"~", "", -1},
        {"", "", -1},
    };
    for (const Case& c : cases) {
        MnemonicText stripped = strip_mnemonic(c.input);
        EXPECT_EQ(stripped.text, c.text) << c.input;
        EXPECT_EQ(stripped.mnemonic_index, c.index) << c.input;
    }
}

TEST(Mnemonic, UnderlinesTheMarkedLetterOnly) {
    auto font = test_font();
    ASSERT_TRUE(font);
    EXPECT_EQ(measure_mnemonic_text(*font, "Se~nd"), font->measure("Send"));
    const int x = 4, baseline = 18, underline_row = baseline + 1;

    Framebuffer plain(60, 26, background), marked(60, 26, background), unmarked(60, 26, background);
    Painter(plain).text(*font, x, baseline, "Send", ink);
    Painter(marked).mnemonic_text(*font, x, baseline, "Se~nd", ink);
    // The last argument turns the underline off; the marker must still be removed, so the result
    // has to equal the plain text pixel for pixel.
    Painter(unmarked).mnemonic_text(*font, x, baseline, "Se~nd", ink, false);

    EXPECT_EQ(unmarked.to_image().pixels, plain.to_image().pixels);
    // The underline spans the advance of "n", from the end of "Se" up to but not including the end
    // of "Sen".
    int start = x + font->measure("Se"), end = x + font->measure("Sen");
    for (int py = 0; py < 26; ++py)
        for (int px = 0; px < 60; ++px) {
            bool under_n = py == underline_row && px >= start && px < end;
            EXPECT_EQ(marked.at(px, py), under_n ? ink : plain.at(px, py)) << "at " << px << "," << py;
        }
}

// ---- Bitmaps and pointers ----

using Bytes = std::vector<uint8_t>;

// Stores the low byte first: 0x1234 is written as 34 12. put32 builds on this by writing its low
// half first.
void put16(Bytes& out, int value) {
    out.push_back(uint8_t(value));
    out.push_back(uint8_t(value >> 8));
}

void put32(Bytes& out, uint32_t value) {
    put16(out, int(value & 0xFFFF));
    put16(out, int(value >> 16));
}

// A file header and info header followed by a palette of (blue i, green 0x40+i, red 0x80+i).
Bytes header(const char* type, int width, int height, int bits, uint32_t bits_offset, int hotspot_x = 0,
             int hotspot_y = 0) {
    // Field offsets that follow from the order of writing: type 0, hotspot 6 and 8, offset of the
    // bits 10, info header 14, width 18, height 20, planes 22, bits per pixel 24, palette 26. The
    // patches further down use these numbers.
    Bytes out{uint8_t(type[0]), uint8_t(type[1])};
    put32(out, 26);
    put16(out, hotspot_x);
    put16(out, hotspot_y);
    put32(out, bits_offset);
    put32(out, 12);
    put16(out, width);
    put16(out, height);
    put16(out, 1);
    put16(out, bits);
    // Three bytes per entry: 6 for 1 bit, 48 for 4 bits and 768 for 8 bits, so the pixel data can
    // begin at 32, 74 or 794. With 8 bits the sums pass 255 and wrap, as they do in palette().
    for (int i = 0; i < (1 << bits); ++i)
        out.insert(out.end(), {uint8_t(i), uint8_t(0x40 + i), uint8_t(0x80 + i)});
    return out;
}

// Must mirror the formula in header(). The file holds blue, green, red, while rgb() takes red
// first.
Color palette(int i) {
    return rgb(uint8_t(0x80 + i), uint8_t(0x40 + i), uint8_t(i));
}

Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// 3 x 2 at 4 bits: top row 1 2 3, bottom row 4 5 6. Rows are 4 bytes, bottom row first; the
// unused nibble and the padding hold junk that must not show.
Bytes four_bit_bitmap() {
    // The bits start at 26 + 48 = 74. Three pixels of 4 bits are 12 bits, rounded up to a 4-byte
    // row, so 0x45 0x6F holds 4, 5, 6 and one unused nibble.
    return header("BM", 3, 2, 4, 74, 1, 1) + Bytes{0x45, 0x6F, 0xEE, 0xEE, 0x12, 0x3A, 0xFF, 0xFF};
}

// A 2 x 2 pointer, as displayed: top row (clear, colour 1), bottom row (colour 2 with an XOR
// bit, inverted screen). Mask rows stored: XOR bottom, XOR top, AND bottom, AND top.
Bytes two_by_two_pointer() {
    // The mask header says height 4 for a pointer 2 high, because the XOR and AND halves are
    // stacked. Both headers come first, 32 + 74 = 106 bytes, then 16 bytes of mask, so the colour
    // bits begin at 122.
    Bytes mask = header("CI", 2, 4, 1, 106, 1, 0);
    Bytes colour = header("CI", 2, 2, 4, 122, 1, 0);
    Bytes mask_bits{0xC0, 0, 0, 0, 0x00, 0, 0, 0, 0x40, 0, 0, 0, 0x80, 0, 0, 0};
    // Bottom row 2 and 3, top row 0 and 1. Colours 3 and 0 lie where the AND bit is 1 (0x40 below,
    // 0x80 above) and must not appear.
    Bytes colour_bits{0x23, 0, 0, 0, 0x01, 0, 0, 0};
    return mask + colour + mask_bits + colour_bits;
}

TEST(DecodeBitmap, FourBitRowsBottomUpWithPadding) {
    Bytes data = four_bit_bitmap();
    ASSERT_EQ(data.size(), 82u);
    auto image = decode_bitmap(data);
    ASSERT_TRUE(image);
    ASSERT_EQ(image->width, 3);
    ASSERT_EQ(image->height, 2);
    EXPECT_EQ(image->pixels,
              (std::vector<Color>{palette(1), palette(2), palette(3), palette(4), palette(5), palette(6)}));
    // A literal value, since header() and palette() could otherwise share a mistake unnoticed:
    // 0x80 + 1, 0x40 + 1 and 1 under full alpha.
    EXPECT_EQ(palette(1), 0xFF814101u) << "palette entries are blue, green, red";
}

TEST(DecodeBitmap, OneAndEightBitPixels) {
    // 10 x 2 at 1 bit, leftmost pixel in the most significant bit; top row 1000000001,
    // bottom row 0111111110.
    Bytes one_bit = header("BM", 10, 2, 1, 32) + Bytes{0x7F, 0x80, 0, 0, 0x80, 0x40, 0, 0};
    auto image = decode_bitmap(one_bit);
    ASSERT_TRUE(image);
    std::string rows;
    for (Color pixel : image->pixels) rows += pixel == palette(1) ? '1' : pixel == palette(0) ? '0' : '?';
    EXPECT_EQ(rows,
              "1000000001"
              "0111111110");

    // Two 8-bit pixels fill 2 of 4 row bytes. 200 and 201 are stored first, so they form the
    // bottom row and 200 is pixel 2 of the image.
    Bytes eight_bit = header("BM", 2, 2, 8, 26 + 768) + Bytes{200, 201, 0, 0, 7, 255, 0, 0};
    image = decode_bitmap(eight_bit);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->pixels[0], palette(7));
    EXPECT_EQ(image->pixels[1], palette(255));
    EXPECT_EQ(image->pixels[2], palette(200));
}

TEST(DecodePointer, AndMaskMakesPixelsTransparent) {
    Bytes data = two_by_two_pointer();
    ASSERT_EQ(data.size(), 130u);
    auto pointer = decode_pointer(data);
    ASSERT_TRUE(pointer);
    EXPECT_EQ(pointer->hotspot_x, 1);
    EXPECT_EQ(pointer->hotspot_y, 0);
    ASSERT_EQ(pointer->image.width, 2);
    ASSERT_EQ(pointer->image.height, 2);
    // Only alpha is compared; the test leaves open which colour a transparent pixel carries.
    EXPECT_EQ(pointer->image.at(0, 0) >> 24, 0u);  // AND 1, XOR 0: screen shows through
    EXPECT_EQ(pointer->image.at(1, 0), palette(1));
    EXPECT_EQ(pointer->image.at(0, 1), palette(2));  // AND 0: colour, whatever XOR says
    EXPECT_EQ(pointer->image.at(1, 1) >> 24, 0u);    // AND 1, XOR 1: drawn as transparent
}

// The bitmap-array file that icon editors write: a "BA" header before the pointer, whose
// offsets then count from the start of the file.
TEST(DecodePointer, TheBitmapArrayLayoutOfIconEditorsIsRead) {
    // Builds 2 + 4 + 4 + 2 + 2 = 14 bytes. `next` is the file offset of the following array
    // header, and 0 ends the chain.
    auto array_header = [](uint32_t next) {
        Bytes out{'B', 'A'};
        put32(out, 26);
        put32(out, next);
        put16(out, 0);
        put16(out, 0);
        return out;
    };
    // Both offsets grow by the 14 bytes of the array header, since they count from the start of
    // the file: 120 for the mask and 136 for the colours.
    Bytes shifted = header("CI", 2, 4, 1, 106 + 14, 1, 0) + header("CI", 2, 2, 4, 122 + 14, 1, 0);
    Bytes plain = two_by_two_pointer();
    // Takes only the pixel data from the plain pointer. Its two headers, the first 106 bytes, hold
    // the unshifted offsets and would point 14 bytes too early.
    shifted.insert(shifted.end(), plain.begin() + 106, plain.end());
    Bytes file = array_header(0) + shifted;
    auto from_array = decode_pointer(file);
    auto from_plain = decode_pointer(plain);
    ASSERT_TRUE(from_array && from_plain);
    EXPECT_EQ(from_array->image.pixels, from_plain->image.pixels);
    EXPECT_EQ(from_array->hotspot_x, 1);

    // A second header that names itself as the next: the chain ends there, with the first.
    uint32_t second = uint32_t(file.size());
    Bytes looping = array_header(second) + shifted + array_header(second);
    auto first = decode_pointer(looping);
    ASSERT_TRUE(first) << "the chain ends where it would not go forward";
    EXPECT_EQ(first->image.pixels, from_plain->image.pixels);
    for (size_t length = 0; length < file.size(); ++length)
        EXPECT_FALSE(decode_pointer(std::span(file.data(), length))) << length;
}

TEST(DecodeMalformed, TruncatedInputIsRefused) {
    Bytes bitmap = four_bit_bitmap(), pointer = two_by_two_pointer();
    // The full 82 bytes are needed, padding included: at length 81 only a junk byte of the last
    // row is absent, and the bitmap is still refused.
    for (size_t length = 0; length < bitmap.size(); ++length)
        EXPECT_FALSE(decode_bitmap(std::span(bitmap.data(), length))) << length;
    for (size_t length = 0; length < pointer.size(); ++length)
        EXPECT_FALSE(decode_pointer(std::span(pointer.data(), length))) << length;
}

struct Patch {
    const char* name;
    size_t offset;
    Bytes bytes;
};

// Works on its own copy and overwrites in place, so the size stays the same. The offset plus the
// patch length must fit inside the data.
Bytes patched(Bytes data, const Patch& patch) {
    std::copy(patch.bytes.begin(), patch.bytes.end(), data.begin() + long(patch.offset));
    return data;
}

TEST(DecodeMalformed, BadHeadersAreRefused) {
    // Short patches change only the low byte of a field whose other bytes are zero. The offset 76
    // fails by little, since 76 + 8 = 84 exceeds 82, and 0xFFFFFFFF would wrap if added to a
    // length in 32 bits.
    const Patch bitmap_patches[] = {
        {"type BA", 0, {'B', 'A'}},
        {"type CI", 0, {'C', 'I'}},
        {"info header of 40 bytes", 14, {40}},
        {"zero width", 18, {0, 0}},
        {"zero height", 20, {0, 0}},
        {"huge width", 18, {0xFF, 0xFF}},
        {"huge height", 20, {0xFF, 0xFF}},
        {"no planes", 22, {0}},
        {"0 bits", 24, {0}},
        {"2 bits", 24, {2}},
        {"24 bits", 24, {24}},
        {"32 bits", 24, {32}},
        {"bits offset past the end", 10, {0xFF, 0xFF, 0xFF, 0xFF}},
        {"bits run past the end", 10, {76}},
        {"bits inside the headers", 10, {10}},
    };
    for (const Patch& patch : bitmap_patches)
        EXPECT_FALSE(decode_bitmap(patched(four_bit_bitmap(), patch))) << patch.name;

    // The colour header follows the mask header and its two palette entries, so its fields lie at
    // 32 plus the usual offset. Height 8 means a 4-row pointer, which no longer matches the 2 rows
    // of colour.
    const Patch pointer_patches[] = {
        {"mask type BM", 0, {'B', 'M'}},
        {"colour type BM", 32, {'B', 'M'}},
        {"mask of 4 bits", 24, {4}},
        {"mask of odd height", 20, {3}},
        {"mask twice too tall", 20, {8}},
        {"colour wider than mask", 32 + 18, {3}},
        {"colour of 24 bits", 32 + 24, {24}},
        {"mask bits past the end", 10, {0xF0, 0xFF}},
        {"colour bits past the end", 32 + 10, {0xF0, 0xFF}},
        {"mask bits inside the headers", 10, {20}},
    };
    for (const Patch& patch : pointer_patches)
        EXPECT_FALSE(decode_pointer(patched(two_by_two_pointer(), patch))) << patch.name;
    EXPECT_FALSE(decode_pointer(four_bit_bitmap()));
    EXPECT_FALSE(decode_bitmap(two_by_two_pointer()));
}

// ---- PNG ----

TEST(Png, RoundTripKeepsEveryChannel) {
    // Mixes opaque, fully transparent and half transparent pixels. Storing colours multiplied by
    // alpha would change 0x80FF0000 and 0x7F102030 on the way.
    Image image{3, 2, {ink, light, 0x00000000, 0x80FF0000, rgb(1, 2, 3), 0x7F102030}};
    std::string path = testing::TempDir() + "gfx_round_trip.png", error;
    ASSERT_TRUE(write_png(path, image, error)) << error;
    auto back = read_png(path, error);
    ASSERT_TRUE(back) << error;
    EXPECT_EQ(back->width, 3);
    EXPECT_EQ(back->height, 2);
    EXPECT_EQ(back->pixels, image.pixels);
}

TEST(Png, FailuresAreReported) {
    std::string error;
    EXPECT_FALSE(read_png("/nonexistent/picture.png", error));
    EXPECT_NE(error.find("/nonexistent/picture.png"), std::string::npos) << error;
    error.clear();
    EXPECT_FALSE(read_png(TAMSEL_SOURCE_DIR "/tests/gfx_test.cpp", error));
    EXPECT_FALSE(error.empty());
    error.clear();
    EXPECT_FALSE(write_png("/nonexistent/picture.png", Image{1, 1, {ink}}, error));
    EXPECT_FALSE(error.empty());
    error.clear();
    EXPECT_FALSE(write_png(testing::TempDir() + "empty.png", Image{}, error));
    EXPECT_FALSE(error.empty());
    // The size claims four pixels but one is given, so the writer has to compare the two before
    // reading the rows.
    EXPECT_FALSE(write_png(testing::TempDir() + "short.png", Image{2, 2, {ink}}, error));
}

}  // namespace
