// A client that paints: presentation spaces, WinFillRect, WinDrawText and the Gpi calls, on a
// fresh headless desktop. Pixels are read from what the host was last given (the frame's
// framebuffer), in the program's own coordinates (origin lower left), so a test fails when a
// drawing lands a row off, in another colour, outside its window or outside what was invalid.
// The pictures are written to the test's temporary directory (or TAMSEL_PICTURES_DIR).
#include <gtest/gtest.h>
#include <pm.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "pmwin/core.h"
#include "window_fixture.h"

namespace pm::test {
namespace {

namespace gfx = pm::gfx;

std::function<void(HWND, HPS, const RECTL&)> on_paint;

MRESULT EXPENTRY PaintingProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    if (msg == WM_PAINT && on_paint) {
        RECTL update{};
        HPS hps = WinBeginPaint(hwnd, NULLHANDLE, &update);
        on_paint(hwnd, hps, update);
        WinEndPaint(hps);
        return nullptr;
    }
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

constexpr gfx::Color kWhite = gfx::rgb(0xFF, 0xFF, 0xFF);
constexpr gfx::Color kRed = gfx::rgb(0xFF, 0, 0);
constexpr gfx::Color kBlue = gfx::rgb(0, 0, 0xFF);
constexpr gfx::Color kDarkGreen = gfx::rgb(0, 0x80, 0);

class PaintingTest : public WindowTest {
public:
    void SetUp() override {
        WindowTest::SetUp();
        open_client_frame("Painting", PaintingProc, FCF_TITLEBAR | FCF_SYSMENU | FCF_BORDER, "Painting", 0,
                          CS_SIZEREDRAW);
        WinSetWindowPos(frame, HWND_TOP, 20, 20, 240, 160, SWP_MOVE | SWP_SIZE);
        WinShowWindow(frame, TRUE);
    }
    void TearDown() override {
        on_paint = nullptr;
        WindowTest::TearDown();
    }

    // Paints the client anew with `paint` and hands the frame to the host.
    void paint(std::function<void(HWND, HPS, const RECTL&)> paint) {
        on_paint = std::move(paint);
        WinInvalidateRect(client, nullptr, FALSE);
        WinUpdateWindow(frame);
        picture = desktop->snapshot(host_window());
    }
    host::HostWindowId host_window() {
        return static_cast<win::Window*>(win::handle_object(frame, win::HandleKind::Window))
            ->surface->host_window;
    }
    gfx::Rect client_rect() {
        return win::rect_in_top_level(
            static_cast<win::Window*>(win::handle_object(client, win::HandleKind::Window)));
    }
    // A pixel of the client in its own coordinates: x to the right, y up from the bottom row.
    gfx::Color at(int x, int y) {
        gfx::Rect r = client_rect();
        return picture.at(r.x + x, r.y + r.height - 1 - y);
    }
    // Whether any pixel of the client's area [left, right) x [bottom, top) is dark (text's ink).
    bool inked(int left, int bottom, int right, int top) {
        for (int y = bottom; y < top; ++y)
            for (int x = left; x < right; ++x) {
                gfx::Color c = at(x, y);
                if (((c >> 16) & 0xFF) < 0x80 && ((c >> 8) & 0xFF) < 0x80 && (c & 0xFF) < 0x80) return true;
            }
        return false;
    }
    void save(const char* name) {
        const char* dir = std::getenv("TAMSEL_PICTURES_DIR");
        std::string path = (std::filesystem::path(dir && *dir ? dir : ::testing::TempDir()) / name).string();
        std::string error;
        EXPECT_TRUE(gfx::write_png(path, picture, error)) << error;
        std::printf("picture: %s\n", path.c_str());
    }

    gfx::Image picture;
};

TEST_F(PaintingTest, LinesAndBoxesLandOnTheirPixelsInTheirColours) {
    paint([](HWND, HPS hps, const RECTL& update) {
        WinFillRect(hps, &update, CLR_WHITE);
        POINTL p;
        GpiSetColor(hps, CLR_RED);
        GpiMove(hps, &(p = {10, 10}));
        GpiLine(hps, &(p = {50, 10}));  // both ends are drawn
        GpiSetColor(hps, CLR_BLUE);
        GpiMove(hps, &(p = {20, 20}));
        GpiBox(hps, DRO_FILL, &(p = {29, 29}), 0, 0);
        GpiSetColor(hps, CLR_DARKGREEN);
        GpiMove(hps, &(p = {40, 20}));
        GpiBox(hps, DRO_OUTLINE, &(p = {49, 29}), 0, 0);
        GpiCreateLogColorTable(hps, 0, LCOLF_RGB, 0, 0, nullptr);
        GpiSetColor(hps, 0x123456);
        GpiMove(hps, &(p = {60, 5}));
        GpiLine(hps, &(p = {70, 15}));
    });
    save("painting_lines_boxes.png");
    const struct {
        int x, y;
        gfx::Color colour;
        const char* what;
    } probes[] = {
        {10, 10, kRed, "the red line's first end"},
        {50, 10, kRed, "its last end"},
        {30, 10, kRed, "its middle"},
        {9, 10, kWhite, "before the red line"},
        {51, 10, kWhite, "after it"},
        {30, 11, kWhite, "the line is one pixel high, on row 10 counted from the bottom"},
        {30, 9, kWhite, "under the red line"},
        {30, 25, kWhite, "outside the filled box"},
        {25, 30, kWhite, "outside the filled box"},
        {19, 25, kWhite, "outside the filled box"},
        {40, 20, kDarkGreen, "the outline's first corner"},
        {49, 29, kDarkGreen, "its opposite corner"},
        {44, 29, kDarkGreen, "its edge"},
        {44, 24, kWhite, "an outline only"},
        {61, 5, kWhite, "beside the diagonal line"},
    };
    for (const auto& probe : probes)
        EXPECT_EQ(at(probe.x, probe.y), probe.colour)
            << probe.what << " (" << probe.x << "," << probe.y << ")";
    for (int y = 20; y <= 29; ++y)
        for (int x = 20; x <= 29; ++x) ASSERT_EQ(at(x, y), kBlue) << x << "," << y;
    for (int i = 0; i <= 10; ++i) EXPECT_EQ(at(60 + i, 5 + i), gfx::rgb(0x12, 0x34, 0x56)) << i;
}

// Rounded corners: the box's corner pixels stay as they were, its edges' middles and the
// pixels just inside the curve are drawn; the outline is closed, with nothing inside.
TEST_F(PaintingTest, ABoxsCornersAreRoundedAsAsked) {
    paint([](HWND, HPS hps, const RECTL& update) {
        WinFillRect(hps, &update, CLR_WHITE);
        POINTL p{10, 10};
        GpiSetColor(hps, CLR_BLUE);
        GpiMove(hps, &p);
        GpiBox(hps, DRO_FILL, &(p = {49, 49}), 20, 20);
        GpiSetColor(hps, CLR_RED);
        GpiMove(hps, &(p = {60, 10}));
        GpiBox(hps, DRO_OUTLINE, &(p = {99, 49}), 20, 20);
    });
    save("painting_rounded.png");
    for (auto [x, y] : {std::pair{10, 10}, {49, 10}, {10, 49}, {49, 49}, {12, 12}})
        EXPECT_EQ(at(x, y), kWhite) << x << "," << y << ": outside the curve";
    for (auto [x, y] : {std::pair{30, 10}, {10, 30}, {49, 30}, {30, 49}, {16, 16}, {30, 30}})
        EXPECT_EQ(at(x, y), kBlue) << x << "," << y;
    EXPECT_EQ(at(80, 10), kRed);
    EXPECT_EQ(at(60, 30), kRed);
    EXPECT_EQ(at(80, 30), kWhite) << "an outline only";
    // Closed: every row of the outline's left half has a red pixel, and so does every column.
    for (int y = 10; y <= 49; ++y) {
        bool red = false;
        for (int x = 60; x <= 80; ++x) red = red || at(x, y) == kRed;
        EXPECT_TRUE(red) << "row " << y;
    }
    for (int x = 60; x <= 99; ++x) {
        bool red = false;
        for (int y = 10; y <= 30; ++y) red = red || at(x, y) == kRed;
        EXPECT_TRUE(red) << "column " << x;
    }
}

// Nothing drawn reaches past the client, whatever the coordinates: the frame around it is as
// it was; and inside WM_PAINT only what was invalid is painted.
TEST_F(PaintingTest, DrawingIsClippedToTheWindowAndToWhatWasInvalid) {
    paint([](HWND, HPS hps, const RECTL& update) { WinFillRect(hps, &update, CLR_WHITE); });
    gfx::Image before = picture;
    gfx::Rect inside = client_rect();
    paint([](HWND hwnd, HPS hps, const RECTL&) {
        RECTL all;
        WinQueryWindowRect(hwnd, &all);
        POINTL p;
        GpiSetColor(hps, CLR_RED);
        GpiMove(hps, &(p = {-500, -1}));
        GpiLine(hps, &(p = {5000, -1}));
        GpiMove(hps, &(p = {all.xRight, -300}));
        GpiBox(hps, DRO_FILL, &(p = {all.xRight + 300, all.yTop + 300}), 0, 0);
        GpiMove(hps, &(p = {-3, all.yTop}));
        GpiLine(hps, &(p = {all.xRight + 3, all.yTop}));
        RECTL wide{-100, -100, all.xRight + 100, all.yTop + 100};
        WinDrawText(hps, -1, "a text wider than the window is, by far, clipped at its edge", &wide, CLR_RED,
                    0, 0);
        EXPECT_EQ(GpiLine(hps, &(p = {70000, 0})), GPI_ERROR) << "too far out";
    });
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x)
            if (!inside.contains({x, y})) {
                ASSERT_EQ(picture.at(x, y), before.at(x, y)) << x << "," << y;
            }

    // Only the invalidated corner is painted: the red fill elsewhere is clipped away.
    on_paint = [](HWND, HPS hps, const RECTL&) {
        RECTL all{0, 0, 1000, 1000};
        WinFillRect(hps, &all, CLR_BLUE);
    };
    RECTL corner{0, 0, 10, 10};
    WinInvalidateRect(client, &corner, FALSE);
    WinUpdateWindow(frame);
    picture = desktop->snapshot(host_window());
    EXPECT_EQ(at(0, 0), kBlue);
    EXPECT_EQ(at(9, 9), kBlue);
    EXPECT_NE(at(10, 10), kBlue);
    EXPECT_NE(at(50, 50), kBlue);
}

// Text stands on its baseline, in the window's coordinates; WinDrawText places it in its
// rectangle as the DT_ flags say and returns what it drew.
TEST_F(PaintingTest, TextStandsOnItsBaselineAndIsAlignedInItsRectangle) {
    const gfx::Font& font = win::system_font();
    int hello = font.measure("Hello");
    POINTL after{};
    LONG drawn_wrapped = 0, queried = 0;
    RECTL extent{20, 0, 220, 100};
    paint([&](HWND, HPS hps, const RECTL& update) {
        WinFillRect(hps, &update, CLR_WHITE);
        POINTL p{5, 40};
        GpiCharStringAt(hps, &p, 5, "Hello");
        GpiQueryCurrentPosition(hps, &after);
        GpiCharString(hps, 1, "!");
        RECTL box{100, 10, 200, 60};
        WinDrawText(hps, -1, "Mid", &box, CLR_BLACK, CLR_YELLOW, DT_CENTER | DT_VCENTER | DT_ERASERECT);
        RECTL narrow{5, 70, 60, 100};
        drawn_wrapped = WinDrawText(hps, -1, "one two three four", &narrow, CLR_BLACK, 0, DT_WORDBREAK);
        queried = WinDrawText(hps, 4, "Mid?", &extent, CLR_BLACK, 0, DT_RIGHT | DT_BOTTOM | DT_QUERYEXTENT);
    });
    save("painting_text.png");
    EXPECT_EQ(after.x, 5 + hello);
    EXPECT_EQ(after.y, 40);
    EXPECT_TRUE(inked(5, 40, 5 + hello, 40 + font.ascent())) << "above the baseline";
    EXPECT_FALSE(inked(0, 0, 5 + hello, 40)) << "nothing of \"Hello\" below its baseline";
    EXPECT_FALSE(inked(0, 40 + font.ascent() + 1, 5 + hello, 69));

    EXPECT_EQ(at(101, 11), gfx::rgb(0xFF, 0xFF, 0)) << "DT_ERASERECT fills the rectangle";
    int mid = font.measure("Mid");
    int left = 100 + (100 - mid) / 2;
    EXPECT_TRUE(inked(left, 10, left + mid, 60));
    EXPECT_FALSE(inked(100, 10, left - 1, 60)) << "centred: nothing left of the text";
    EXPECT_FALSE(inked(left + mid + 1, 10, 200, 60));

    EXPECT_GT(drawn_wrapped, 0);
    EXPECT_LT(drawn_wrapped, 18) << "the words that fit on one line, and the space after them";
    EXPECT_NE(std::string("one two three four")[size_t(drawn_wrapped)], ' ')
        << "the next line starts at a word";

    EXPECT_EQ(queried, 4);
    EXPECT_EQ(extent.xRight, 220) << "right-aligned";
    EXPECT_EQ(extent.xRight - extent.xLeft, font.measure("Mid?"));
    EXPECT_EQ(extent.yBottom, 0) << "at the bottom";
    EXPECT_EQ(extent.yTop, font.height());
    EXPECT_FALSE(inked(20, 0, 220, 30)) << "DT_QUERYEXTENT draws nothing";
}

// WM_PAINT once per invalidation; WinBeginPaint validates, so an invalidation while painting
// asks for another WM_PAINT; a presentation space from WinGetPS draws outside WM_PAINT too.
TEST_F(PaintingTest, OnePaintPerInvalidationAndAPresentationSpaceOutsideIt) {
    WinUpdateWindow(frame);
    int paints = 0;
    bool again = true;
    on_paint = [&](HWND hwnd, HPS hps, const RECTL& update) {
        ++paints;
        WinFillRect(hps, &update, CLR_WHITE);
        if (again) WinInvalidateRect(hwnd, nullptr, FALSE);
        again = false;
    };
    Recorder recorder;
    WinInvalidateRect(client, nullptr, FALSE);
    QMSG qmsg;
    while (WinPeekMsg(hab, &qmsg, NULLHANDLE, 0, 0, PM_REMOVE)) WinDispatchMsg(hab, &qmsg);
    EXPECT_EQ(paints, 2) << "the second for the invalidation made while painting";
    auto paints_to_client = records_where(recorder.records(), [&](const win::TraceRecord& r) {
        return r.msg == WM_PAINT && r.hwnd == client && r.kind == win::TraceKind::Dispatched;
    });
    EXPECT_EQ(paints_to_client.size(), 2u);

    HPS hps = WinGetPS(client);
    ASSERT_NE(hps, NULLHANDLE);
    RECTL box{0, 0, 8, 8};
    EXPECT_TRUE(WinFillRect(hps, &box, CLR_RED));
    EXPECT_TRUE(WinReleasePS(hps));
    WinUpdateWindow(frame);
    picture = desktop->snapshot(host_window());
    EXPECT_EQ(at(3, 3), kRed);

    // A new title is the title bar's to show: the client is not painted again (over what
    // WinGetPS drew).
    paints = 0;
    WinSetWindowText(frame, "A new title");
    while (WinPeekMsg(hab, &qmsg, NULLHANDLE, 0, 0, PM_REMOVE)) WinDispatchMsg(hab, &qmsg);
    WinUpdateWindow(frame);
    EXPECT_EQ(paints, 0);
    picture = desktop->snapshot(host_window());
    EXPECT_EQ(at(3, 3), kRed);
}

// Every call refuses a presentation space that is null, released, of a window gone or of
// another kind, and a colour it does not know; nothing is drawn then.
TEST_F(PaintingTest, BadPresentationSpacesAndColoursAreRefused) {
    HPS released = WinGetPS(client);
    ASSERT_TRUE(WinReleasePS(released));
    HWND other = WinCreateWindow(client, "Painting", "", WS_VISIBLE, 0, 0, 10, 10, client, HWND_TOP, 1,
                                 nullptr, nullptr);
    HPS orphan = WinGetPS(other);
    WinDestroyWindow(other);
    POINTL p{1, 1};
    RECTL r{0, 0, 5, 5};
    for (HPS bad : {HPS(NULLHANDLE), released, orphan, HPS(client)}) {
        EXPECT_FALSE(GpiMove(bad, &p)) << bad;
        EXPECT_EQ(GpiLine(bad, &p), GPI_ERROR) << bad;
        EXPECT_EQ(GpiBox(bad, DRO_FILL, &p, 0, 0), GPI_ERROR) << bad;
        EXPECT_FALSE(WinFillRect(bad, &r, CLR_RED)) << bad;
        EXPECT_EQ(WinDrawText(bad, -1, "x", &r, CLR_RED, 0, 0), 0) << bad;
        EXPECT_EQ(GpiCharStringAt(bad, &p, 1, "x"), GPI_ERROR) << bad;
        EXPECT_FALSE(WinEndPaint(bad)) << bad;
    }
    EXPECT_TRUE(WinReleasePS(orphan)) << "what outlived its window is still released";
    EXPECT_EQ(WinGetPS(NULLHANDLE), NULLHANDLE);
    EXPECT_EQ(WinBeginPaint(HWND_DESKTOP, NULLHANDLE, nullptr), NULLHANDLE);

    HPS hps = WinGetPS(client);
    EXPECT_FALSE(GpiSetColor(hps, 16)) << "no such index";
    EXPECT_FALSE(GpiSetColor(hps, 0x00FF00)) << "an RGB value before the RGB mode";
    EXPECT_EQ(GpiQueryColor(hps), CLR_DEFAULT);
    EXPECT_TRUE(GpiCreateLogColorTable(hps, 0, LCOLF_RGB, 0, 0, nullptr));
    EXPECT_TRUE(GpiSetColor(hps, 0x00FF00));
    EXPECT_FALSE(GpiSetColor(hps, 0x01000000));
    EXPECT_TRUE(GpiSetColor(hps, CLR_WHITE)) << "the negative indexes keep their meaning";
    EXPECT_EQ(GpiBox(hps, 7, &p, 0, 0), GPI_ERROR);
    EXPECT_FALSE(WinEndPaint(hps)) << "not from WinBeginPaint";
    EXPECT_TRUE(WinReleasePS(hps));
}

}  // namespace
}  // namespace pm::test
