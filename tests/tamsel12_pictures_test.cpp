// What TAMSEL12 shows: its real entry routine on the headless desktop, every pull-down, both
// cascades and the system menu opened by keyboard, and the pixels that make each menu style
// what it is.
//
// Every check is computed from where the menus say their items are (item rectangles on the
// desktop), never from fixed coordinates, so a change of font or metrics moves the checks with
// the items. Each step also keeps a reference picture under tests/data/tamsel12 (the shown
// windows, cropped from the desktop); TAMSEL_WRITE_PICTURES=1 writes them again. Pictures are
// compared only loosely, since another font version moves a few pixels: the pixel checks are
// the real assertions.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "menu_items.h"
#include "pmwin/core.h"
#include "pmwin/menu_draw.h"
#include "pmwin/menu_window.h"
#include "tamsel12.h"
#include "window_fixture.h"

extern "C++" int tamsel12_main(void);

namespace pm::test {
namespace {

using gfx::Color;
using gfx::Image;
using gfx::Point;
using gfx::Rect;
namespace colors = win::menu_colors;

// ---- Reading the desktop ------------------------------------------------------------------

HWND system_menu_button() {
    return WinWindowFromID(win::active_window(), FID_SYSMENU);
}

Rect item(HWND menu, size_t index) {
    std::optional<Rect> rect = win::menu_item_rect_on_desktop(menu, index);
    EXPECT_TRUE(rect.has_value()) << "no item " << index;
    return rect.value_or(Rect{});
}

// The largest difference between two colours in any one channel.
int distance(Color a, Color b) {
    int largest = 0;
    for (int shift : {0, 8, 16})
        largest = std::max(largest, std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)));
    return largest;
}

// How many ink pixels each column of `rect` holds, left to right. The background is the
// item's own (the face, or the highlight of the selected item), the ink the colour farthest
// from it; a pixel counts as ink when it is nearer the ink than the background, so smoothed
// glyph edges count alike in either colour scheme.
std::vector<int> ink_per_column(const Image& desktop, const Rect& rect) {
    Color background = desktop.at(rect.x + 2, rect.y + rect.height / 2);
    int contrast = 0;
    for (int y = rect.y; y < rect.bottom(); ++y)
        for (int x = rect.x; x < rect.right(); ++x)
            contrast = std::max(contrast, distance(desktop.at(x, y), background));
    std::vector<int> counts(size_t(std::max(rect.width, 0)), 0);
    for (int x = rect.x; x < rect.right() && contrast > 0; ++x)
        for (int y = rect.y; y < rect.bottom(); ++y)
            counts[size_t(x - rect.x)] += 2 * distance(desktop.at(x, y), background) > contrast;
    return counts;
}

int count_colour(const Image& desktop, const Rect& rect, Color colour) {
    int count = 0;
    for (int y = rect.y; y < rect.bottom(); ++y)
        for (int x = rect.x; x < rect.right(); ++x) count += desktop.at(x, y) == colour;
    return count;
}

// An etched line: a row of shadow over a row of light across [left, right), somewhere in
// the rows [top, bottom).
bool etched_row_between(const Image& desktop, int left, int right, int top, int bottom) {
    for (int y = top; y + 1 < bottom; ++y) {
        bool line = left < right;
        for (int x = left; x < right && line; ++x)
            line = desktop.at(x, y) == colors::shadow && desktop.at(x, y + 1) == colors::light;
        if (line) return true;
    }
    return false;
}

// An etched vertical line: a column of shadow left of a column of light down [top, bottom),
// somewhere in the columns [left, right).
bool etched_column_between(const Image& desktop, int left, int right, int top, int bottom) {
    for (int x = left; x + 1 < right; ++x) {
        bool line = top < bottom;
        for (int y = top; y < bottom && line; ++y)
            line = desktop.at(x, y) == colors::shadow && desktop.at(x + 1, y) == colors::light;
        if (line) return true;
    }
    return false;
}

// The two parts of a split text, as runs of inked columns on either side of the widest blank
// gap inside the text. Desktop x, right edges exclusive.
struct TextParts {
    int first_left = 0, first_right = 0, second_left = 0, second_right = 0;
};

std::optional<TextParts> text_parts(const Image& desktop, const Rect& rect) {
    std::vector<int> ink = ink_per_column(desktop, rect);
    auto first = std::find_if(ink.begin(), ink.end(), [](int n) { return n > 0; });
    auto last = std::find_if(ink.rbegin(), ink.rend(), [](int n) { return n > 0; });
    if (first == ink.end()) return std::nullopt;
    int begin = int(first - ink.begin()), end = int(ink.rend() - last);
    int gap_begin = 0, gap_length = 0;
    for (int x = begin; x < end;) {
        int run = 0;
        while (x + run < end && ink[size_t(x + run)] == 0) ++run;
        if (run > gap_length) gap_begin = x, gap_length = run;
        x += std::max(run, 1);
    }
    if (gap_length == 0) return std::nullopt;
    return TextParts{rect.x + begin, rect.x + gap_begin, rect.x + gap_begin + gap_length, rect.x + end};
}

// A cascade mark: the rightmost group of inked columns in the item is a solid triangle
// pointing right, each column two pixels shorter than the one before, down to a one-pixel tip.
bool has_cascade_mark(const Image& desktop, const Rect& rect) {
    std::vector<int> ink = ink_per_column(desktop, rect);
    int end = int(ink.size());
    while (end > 0 && ink[size_t(end - 1)] == 0) --end;
    int begin = end;
    while (begin > 0 && ink[size_t(begin - 1)] > 0) --begin;
    if (end - begin < 3 || ink[size_t(end - 1)] != 1) return false;
    for (int x = begin; x + 1 < end; ++x)
        if (ink[size_t(x + 1)] != ink[size_t(x)] - 2) return false;
    return true;
}

// Where the picture shows whole and unchanged inside `rect`, if anywhere.
// The menu's two bitmaps are those of menu_items.h, one palette index a pixel, top row first.
std::optional<Point> find_picture(const Image& desktop, const Rect& rect,
                                  const std::vector<std::string>& rows) {
    int width = int(rows[0].size()), height = int(rows.size());
    auto matches = [&](int left, int top) {
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                if (desktop.at(left + x, top + y) != win::menu_items::palette(rows[size_t(y)][size_t(x)]))
                    return false;
        return true;
    };
    for (int top = rect.y; top + height <= rect.bottom(); ++top)
        for (int left = rect.x; left + width <= rect.right(); ++left)
            if (matches(left, top)) return Point{left, top};
    return std::nullopt;
}

// Every pixel on the edge of `rect` is the frame colour (`Frame::Drawn`), or none is.
enum class Frame { Drawn, Absent };
bool framed_as(const Image& desktop, const Rect& rect, Frame expected) {
    int edge = 0, black = 0;
    for (int x = rect.x; x < rect.right(); ++x)
        for (int y : {rect.y, rect.bottom() - 1}) ++edge, black += desktop.at(x, y) == colors::frame;
    for (int y = rect.y + 1; y + 1 < rect.bottom(); ++y)
        for (int x : {rect.x, rect.right() - 1}) ++edge, black += desktop.at(x, y) == colors::frame;
    return expected == Frame::Drawn ? black == edge : black == 0;
}

host::VirtualWindow top_level(HeadlessHost& desktop) {
    for (const host::VirtualWindow& window : desktop.windows())
        if (window.role == host::WindowRole::TopLevel) return window;
    ADD_FAILURE() << "no dialog on the desktop";
    return {};
}

// ---- Reference pictures ---------------------------------------------------------------------

// The shown windows, cut out of the desktop: the dialog and whatever menus are open.
Image shown_windows(HeadlessHost& desktop) {
    Rect bounds;
    for (const host::VirtualWindow& window : desktop.windows())
        if (window.shown_on_desktop())
            bounds = bounds.united({window.x, window.y, window.width, window.height});
    Image whole = desktop.snapshot_desktop();
    bounds = bounds.intersected({0, 0, whole.width, whole.height});
    Image cut{bounds.width, bounds.height, {}};
    for (int y = bounds.y; y < bounds.bottom(); ++y)
        for (int x = bounds.x; x < bounds.right(); ++x) cut.pixels.push_back(whole.at(x, y));
    return cut;
}

// Writes the picture as the reference when TAMSEL_WRITE_PICTURES=1; otherwise compares it
// with the reference: the same size, and no more than a twentieth of the pixels clearly apart.
void keep_picture(HeadlessHost& desktop, const std::string& name) {
    const std::filesystem::path folder = std::filesystem::path(TAMSEL_SOURCE_DIR) / "tests/data/tamsel12";
    const std::string path = (folder / (name + ".png")).string();
    Image drawn = shown_windows(desktop);
    std::string error;
    const char* write = std::getenv("TAMSEL_WRITE_PICTURES");
    if (write && std::string(write) == "1") {
        std::filesystem::create_directories(folder);
        EXPECT_TRUE(gfx::write_png(path, drawn, error)) << error;
        return;
    }
    std::optional<Image> reference = gfx::read_png(path, error);
    ASSERT_TRUE(reference) << path << ": " << error;
    ASSERT_EQ(drawn.width, reference->width) << name;
    ASSERT_EQ(drawn.height, reference->height) << name;
    size_t differing = 0;
    for (size_t at = 0; at < drawn.pixels.size(); ++at)
        differing += distance(drawn.pixels[at], reference->pixels[at]) > 0x60;
    EXPECT_LE(differing, drawn.pixels.size() / 20)
        << name << ": " << differing << " pixels differ from the reference";
}

// ---- Fixture --------------------------------------------------------------------------------

// Runs the program with the steps each test scripts; once they have run out, the user closes
// the dialog with the host's close button. Nothing a test does chooses a command, so the
// program must stay silent throughout.
class Tamsel12PicturesTest : public ProgramTest {
protected:
    void SetUp() override {
        ProgramTest::SetUp();
        desktop->set_end_of_script(host::EndOfScript::CloseWindow);
        desktop->wait_ms(1);  // the user waits until the dialog is on the screen
    }
    void run() {
        EXPECT_EQ(tamsel12_main(), TRUE);
        EXPECT_TRUE(desktop->tones().empty()) << "opening menus chose a command";
        EXPECT_EQ(looks_taken, looks_scripted) << "the script ended before every look";
    }
    // Keeps the picture of the moment and runs `check` on the desktop, then leaves menu mode
    // with `leave` (Escape: twice; None: nothing to leave).
    void look(const std::string& name, std::function<void(const Image&)> check, Key leave = Key::F10) {
        ++looks_scripted;
        desktop->then([this, name, check, leave](HeadlessHost& d) {
            SCOPED_TRACE(name);
            keep_picture(d, name);
            check(d.snapshot_desktop());
            ++looks_taken;
            if (leave == Key::Escape) d.key(Key::Escape);
            if (leave != Key::None) d.key(leave);
        });
    }
    void alt(char letter) { desktop->key(Key::Character, host::ModAlt, uint32_t(letter)); }

    int looks_scripted = 0, looks_taken = 0;
};

// ---- The dialog -----------------------------------------------------------------------------

// The icon is shrunk to fit the button, so only some of its pixels keep their pure colours.
TEST_F(Tamsel12PicturesTest, TheSystemMenuButtonShowsTheBlueTick) {
    constexpr Color kTickBlue = gfx::rgb(0, 0, 0xFF);
    look(
        "dialog",
        [this](const Image& shot) {
            Rect button = item(system_menu_button(), 0);
            host::VirtualWindow dialog = top_level(*desktop);
            int blue_in_button = count_colour(shot, button, kTickBlue);
            EXPECT_GE(blue_in_button, 4) << "the tick's blue";
            EXPECT_EQ(count_colour(shot, {dialog.x, dialog.y, dialog.width, dialog.height}, kTickBlue),
                      blue_in_button)
                << "the tick's blue, and only there";
            EXPECT_GE(count_colour(shot, button, gfx::rgb(0, 0, 0)), 2) << "the tick's outline";
        },
        Key::None);
    run();
}

TEST_F(Tamsel12PicturesTest, AltSpaceOpensTheSystemMenuUnderItsButton) {
    desktop->key(Key::Space, host::ModAlt, ' ');
    look(
        "system_menu",
        [](const Image&) {
            HWND commands = win::open_submenu_window(system_menu_button());
            ASSERT_NE(commands, NULLHANDLE);
            Rect button = item(system_menu_button(), 0);
            EXPECT_GE(item(commands, 0).y, button.bottom());
            EXPECT_LT(std::abs(item(commands, 0).x - button.x), button.width);
        },
        Key::Escape);
    run();
}

TEST_F(Tamsel12PicturesTest, HelpStandsAtTheFarRightOfTheBarBehindALine) {
    alt('h');
    look("help", [this](const Image& shot) {
        ASSERT_NE(pull_down(), NULLHANDLE);
        host::VirtualWindow dialog = top_level(*desktop);
        Rect first = item(menu_bar(), 0), cascades = item(menu_bar(), 3), help = item(menu_bar(), 4);
        EXPECT_EQ(dialog.x + dialog.width - help.right(), first.x - dialog.x)
            << "Help ends where the bar ends";
        EXPECT_TRUE(etched_column_between(shot, cascades.right(), help.x, help.y + 2, help.bottom() - 2));
        EXPECT_FALSE(etched_column_between(shot, first.x, cascades.right(), first.y, first.bottom()))
            << "only Help is set apart";
        EXPECT_EQ(item(pull_down(), 0).x, help.x + 2) << "its pull-down opens under it";
    });
    run();
}

// ---- Pull-downs -----------------------------------------------------------------------------

// Items of "~Separators": 0 to 3 the first column (2 a separator), 4 to 6 the second, 7 to
// 10 the third (8 a separator).
TEST_F(Tamsel12PicturesTest, SeparatorsShowTheirLinesAndColumns) {
    alt('s');
    look("separators", [](const Image& shot) {
        HWND menu = pull_down();
        ASSERT_NE(menu, NULLHANDLE);
        Rect item2 = item(menu, 1), item3 = item(menu, 3), item4 = item(menu, 4), item6 = item(menu, 6);
        Rect item7 = item(menu, 7), item81 = item(menu, 9), item82 = item(menu, 10);
        for (size_t text : {0u, 1u, 3u, 4u, 5u, 6u, 7u, 9u, 10u}) {
            std::vector<int> ink = ink_per_column(shot, item(menu, text));
            EXPECT_GT(std::count_if(ink.begin(), ink.end(), [](int n) { return n > 0; }), 10)
                << "item " << text << " shows its text";
        }
        EXPECT_EQ(item4.y, item(menu, 0).y) << "Item 4 starts a column";
        EXPECT_EQ(item7.y, item(menu, 0).y) << "Item 7 starts a column";
        EXPECT_TRUE(etched_row_between(shot, item2.x + 4, item2.right() - 4, item2.bottom(), item3.y))
            << "between Item 2 and Item 3";
        EXPECT_TRUE(etched_row_between(shot, item7.x + 4, item7.right() - 4, item7.bottom(), item81.y))
            << "between Item 7 and Item 81";
        EXPECT_FALSE(etched_row_between(shot, item81.x + 4, item81.right() - 4, item81.y, item82.bottom()));
        EXPECT_TRUE(etched_column_between(shot, item6.right(), item7.x, item7.y, item82.bottom()))
            << "a line between the second and the third column";
        EXPECT_FALSE(etched_column_between(shot, item3.right() - 1, item4.x + 1, item4.y, item6.bottom()))
            << "no line between the first and the second column";
    });
    run();
}

// Items of "~Bitmaps": 0 "Text", 1 the paper, 2 the folder (framed), 3 "Text".
TEST_F(Tamsel12PicturesTest, BitmapsShowTheirPixelsAndOnlyTheSecondIsFramed) {
    alt('b');
    look("bitmaps", [](const Image& shot) {
        HWND menu = pull_down();
        ASSERT_NE(menu, NULLHANDLE);
        Rect paper = item(menu, 1), folder = item(menu, 2);
        using win::menu_items::folder_rows, win::menu_items::paper_rows;
        EXPECT_TRUE(find_picture(shot, paper, paper_rows).has_value())
            << "the sheet of paper, white in black";
        EXPECT_TRUE(find_picture(shot, folder, folder_rows).has_value()) << "the folder, yellow and white";
        EXPECT_FALSE(find_picture(shot, paper, folder_rows).has_value());
        EXPECT_TRUE(framed_as(shot, folder, Frame::Drawn)) << "a frame along the folder item's edge";
        EXPECT_TRUE(framed_as(shot, paper, Frame::Absent)) << "no frame around the paper";
    });
    run();
}

// Items of "~Columns": 0 to 3 split by a tab, 4 to 7 by 0x08. The tab's second parts start
// at one x; those of 0x08 end at one x.
TEST_F(Tamsel12PicturesTest, ColumnsAlignTheSecondParts) {
    alt('c');  // the first of the two items with C: "~Columns", highlighted only
    desktop->key(Key::Enter);
    look("columns", [](const Image& shot) {
        HWND menu = pull_down();
        ASSERT_NE(menu, NULLHANDLE);
        std::vector<TextParts> parts;
        for (size_t index = 0; index < 8; ++index) {
            std::optional<TextParts> found = text_parts(shot, item(menu, index));
            ASSERT_TRUE(found.has_value()) << "item " << index << " has two parts";
            parts.push_back(*found);
        }
        for (size_t index = 1; index < 4; ++index) {
            EXPECT_EQ(parts[index].second_left, parts[0].second_left) << "tab, item " << index;
            EXPECT_GT(parts[index].second_left, parts[3].first_right) << "behind the widest first part";
        }
        for (size_t index = 5; index < 8; ++index) {
            EXPECT_EQ(parts[index].second_right, parts[4].second_right) << "0x08, item " << index;
            EXPECT_GT(parts[index].second_left, parts[index - 1].second_left)
                << "fewer stars start further right";
        }
        EXPECT_GT(item(menu, 4).x, item(menu, 3).right());
        EXPECT_TRUE(etched_column_between(shot, item(menu, 3).right(), item(menu, 4).x, item(menu, 4).y,
                                          item(menu, 7).bottom()));
    });
    run();
}

// Both items of "~Cascades" carry the mark and open a cascade beside them, its first item
// level with theirs; the cascades' own items carry none.
TEST_F(Tamsel12PicturesTest, CascadesShowTheirMarksAndOpenBesideTheirItems) {
    alt('c');
    desktop->key(Key::Character, 0, 'c');  // on from "~Columns" to "~Cascades"
    desktop->key(Key::Enter);
    desktop->key(Key::Right);
    auto check = [](size_t open) {
        return [open](const Image& shot) {
            HWND menu = pull_down(), inner = cascade();
            ASSERT_NE(menu, NULLHANDLE);
            ASSERT_NE(inner, NULLHANDLE);
            for (size_t index : {0u, 1u})
                EXPECT_TRUE(has_cascade_mark(shot, item(menu, index))) << "item " << index;
            for (size_t index = 0; index < 4; ++index)
                EXPECT_FALSE(has_cascade_mark(shot, item(inner, index))) << "Text " << index;
            EXPECT_EQ(item(inner, 0).y, item(menu, open).y);
            EXPECT_GE(item(inner, 0).x, item(menu, open).right());
        };
    };
    look("cascade1", check(0), Key::Left);
    desktop->key(Key::Down);
    desktop->key(Key::Right);
    look("cascade2", check(1));
    run();
}

}  // namespace
}  // namespace pm::test
