// What a program's own drawing costs per pixel, beside the controls' own drawing.
//
// Two windows of the same size, painted whole again and again (WinInvalidateRect, then
// WinUpdateWindow, which paints and presents): one whose client draws a picture like
// TAMSEL14's with the drawing calls (WinFillRect, WinDrawText, GpiBox, GpiLine,
// GpiCharStringAt), one filled with push buttons and static texts that draw themselves. Each
// reports its time per pixel of the window (`ns_per_pixel`): the drawing calls should cost no
// more than the controls. Then each drawing call alone, on a presentation space of WinGetPS,
// per pixel it covers, beside the painter's own fill of the same area.
//
// On the headless host (the same painter and framebuffers as on a display, no display needed).
#include <pm.h>

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>

#include "gfx/gfx.h"
#include "host/headless/headless_host.h"
#include "host/host.h"

namespace {

constexpr LONG kWidth = 480, kHeight = 320;
HAB anchor = NULLHANDLE;

const LONG kColors[10] = {CLR_RED,  CLR_BROWN, CLR_YELLOW,   CLR_GREEN, CLR_DARKGREEN,
                          CLR_CYAN, CLR_BLUE,  CLR_DARKBLUE, CLR_PINK,  CLR_DARKPINK};

// A picture like TAMSEL14's, over the whole client: a heading, ten boxes, a scale, the count.
void paint_picture(HWND hwnd, HPS hps) {
    RECTL all;
    WinQueryWindowRect(hwnd, &all);
    WinFillRect(hps, &all, CLR_WHITE);
    RECTL heading = all;
    heading.yBottom = all.yTop - 28;
    WinDrawText(hps, -1, "Seconds, ten to a row", &heading, CLR_DARKBLUE, CLR_PALEGRAY,
                DT_CENTER | DT_VCENTER | DT_ERASERECT);
    LONG box = (all.xRight - 40 - 9 * 6) / 10;
    for (LONG i = 0; i < 10; ++i) {
        POINTL p{20 + i * (box + 6), all.yTop / 2 - 40};
        GpiMove(hps, &p);
        p.x += box - 1;
        p.y += 99;
        GpiSetColor(hps, kColors[i]);
        GpiBox(hps, DRO_OUTLINEFILL, &p, 0, 0);
        GpiSetColor(hps, CLR_DARKGRAY);
        GpiBox(hps, DRO_OUTLINE, &p, 0, 0);
    }
    GpiSetColor(hps, CLR_DARKCYAN);
    for (LONG i = 0; i < 10; ++i) {
        POINTL p{20, all.yTop / 2 - 48 - 2 * i};
        GpiMove(hps, &p);
        p.x = all.xRight - 21;
        GpiLine(hps, &p);
    }
    GpiSetColor(hps, CLR_BLACK);
    POINTL at{20, 16};
    GpiCharStringAt(hps, &at, 14, "3 s (running)!");
}

MRESULT EXPENTRY PictureProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    if (msg == WM_PAINT) {
        HPS hps = WinBeginPaint(hwnd, NULLHANDLE, nullptr);
        paint_picture(hwnd, hps);
        WinEndPaint(hps);
        return nullptr;
    }
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

HWND make_frame(const char* client_class, HWND* client) {
    ULONG flags = FCF_TITLEBAR | FCF_SYSMENU | FCF_BORDER;
    HWND frame = WinCreateStdWindow(HWND_DESKTOP, 0, &flags, client_class, "Painting", 0, NULLHANDLE, 0,
                                    client);
    WinSetWindowPos(frame, HWND_TOP, 10, 10, kWidth, kHeight, SWP_MOVE | SWP_SIZE | SWP_SHOW);
    WinUpdateWindow(frame);
    return frame;
}

void report_per_pixel(benchmark::State& state, double pixels) {
    state.counters["ns_per_pixel"] = benchmark::Counter(
        pixels * 1e-9, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void WindowDrawnWithTheDrawingCalls(benchmark::State& state) {
    HWND client = NULLHANDLE;
    HWND frame = make_frame("Picture", &client);
    for (auto _ : state) {
        WinInvalidateRect(frame, nullptr, TRUE);
        WinUpdateWindow(frame);
    }
    report_per_pixel(state, double(kWidth) * kHeight);
    WinDestroyWindow(frame);
}

// The same frame, its area filled with controls: rows of push buttons and static texts.
void WindowDrawnByItsControls(benchmark::State& state) {
    HWND frame = make_frame(nullptr, nullptr);
    for (LONG y = 10; y + 30 <= kHeight - 40; y += 34) {
        for (LONG x = 8; x + 110 <= kWidth - 8; x += 116) {
            bool button = ((x / 116) + (y / 34)) % 2 == 0;
            WinCreateWindow(frame, button ? WC_BUTTON : WC_STATIC, button ? "~Button" : "Static text",
                            WS_VISIBLE | (button ? BS_PUSHBUTTON : SS_TEXT | DT_CENTER | DT_VCENTER), x, y,
                            110, 30, frame, HWND_TOP, 1, nullptr, nullptr);
        }
    }
    WinUpdateWindow(frame);
    for (auto _ : state) {
        WinInvalidateRect(frame, nullptr, TRUE);
        WinUpdateWindow(frame);
    }
    report_per_pixel(state, double(kWidth) * kHeight);
    WinDestroyWindow(frame);
}

// One call at a time on a presentation space of the whole client, per pixel it covers.
enum class Call { Fill, Box, Lines, Text, DrawText };

void DrawingCall(benchmark::State& state) {
    auto call = Call(state.range(0));
    HWND client = NULLHANDLE;
    HWND frame = make_frame("Picture", &client);
    HPS hps = WinGetPS(client);
    RECTL area{0, 0, 200, 200};
    const char* text = "The quick brown fox jumps";
    double pixels = 200.0 * 200.0;  // a fill or a box; or 200 lines of 200 pixels each
    RECTL extent{0, 0, 400, 100};
    WinDrawText(hps, -1, text, &extent, CLR_BLACK, 0, DT_QUERYEXTENT);
    if (call == Call::Text || call == Call::DrawText)
        pixels = double(extent.xRight - extent.xLeft) * double(extent.yTop - extent.yBottom);
    for (auto _ : state) {
        switch (call) {
            case Call::Fill: WinFillRect(hps, &area, CLR_BLUE); break;
            case Call::Box: {
                POINTL a{0, 0}, b{199, 199};
                GpiMove(hps, &a);
                GpiBox(hps, DRO_OUTLINEFILL, &b, 0, 0);
                break;
            }
            case Call::Lines:
                for (LONG y = 0; y < 200; ++y) {
                    POINTL a{0, y}, b{199, 199 - y};
                    GpiMove(hps, &a);
                    GpiLine(hps, &b);
                }
                break;
            case Call::Text: {
                POINTL at{0, 20};
                GpiCharStringAt(hps, &at, LONG(std::strlen(text)), text);
                break;
            }
            case Call::DrawText:
                WinDrawText(hps, -1, text, &extent, CLR_BLACK, CLR_WHITE, DT_ERASERECT);
                break;
        }
    }
    report_per_pixel(state, pixels);
    WinReleasePS(hps);
    WinDestroyWindow(frame);
}

// The painter's own fill of the same 200 x 200 pixels, as the controls fill their faces.
void PainterFill(benchmark::State& state) {
    pm::gfx::Framebuffer pixels(kWidth, kHeight);
    pm::gfx::Painter painter(pixels);
    for (auto _ : state) painter.fill_rect({0, 0, 200, 200}, pm::gfx::rgb(0, 0, 0xFF));
    benchmark::DoNotOptimize(pixels.data());
    report_per_pixel(state, 200.0 * 200.0);
}

BENCHMARK(WindowDrawnWithTheDrawingCalls);
BENCHMARK(WindowDrawnByItsControls);
BENCHMARK(DrawingCall)->ArgName("call")->DenseRange(0, 4);
BENCHMARK(PainterFill);

}  // namespace

int main(int argc, char** argv) {
    pm::host::install(std::make_unique<pm::host::HeadlessHost>(1024, 768));
    anchor = WinInitialize(0);
    WinCreateMsgQueue(anchor, 0);
    WinRegisterClass(anchor, "Picture", PictureProc, CS_SIZEREDRAW, 0);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    WinTerminate(anchor);
    return 0;
}
