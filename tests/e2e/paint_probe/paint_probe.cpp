// paint_probe: a window whose client shows one drawing call at a time, for the end-to-end test
// that sets the X server's pixels of each against the headless host's picture of the same
// moment. Keys 1 to 7 choose the scene; the title then names it ("Paint: lines"), once the
// scene has been painted and presented, so that a test reads from outside when to look.
#include <pm.h>

#include <cstdio>
#include <cstring>
#include <initializer_list>

namespace {

// A digit key selects a scene, the client window repaints itself for it, and the frame's title
// changes last as the signal that the picture is complete. ProbeProc stores the number in a shared
// variable, which paint_scene reads on each WM_PAINT to pick the drawing function. Scene 7 instead
// draws straight from the key's handler. The names are indexed by the scene's number, so their
// order must match the switch in paint_scene.
const char* const kScenes[] = {"start", "fill", "lines", "boxes", "text", "drawtext", "rgb", "getps"};
// Stays 0 until the first key, which paints plain white. A later repaint draws the scene chosen
// last.
int scene = 0;
// ProbeProc is given the client's handle, but the title belongs to the frame, so main keeps that
// here.
HWND frame = NULLHANDLE;

void fill(HWND hwnd, HPS hps) {
    RECTL all;
    WinQueryWindowRect(hwnd, &all);
    const LONG colours[] = {CLR_RED, CLR_GREEN, CLR_BLUE, CLR_YELLOW, CLR_DARKCYAN, CLR_PALEGRAY, CLR_BLACK};
    for (LONG i = 0; i < 7; ++i) {
        // Each bar is 25 wide with a gap of 5, and loses 8 at both top and bottom against the one
        // before. The first spans x 10 to 35, the seventh 190 to 215, starting at y 58.
        RECTL r{10 + i * 30, 10 + i * 8, 35 + i * 30, all.yTop - 10 - i * 8};
        WinFillRect(hps, &r, colours[i]);
    }
}

void lines(HPS hps) {
    POINTL centre{120, 80}, p;
    for (LONG i = 0; i < 16; ++i) {
        GpiSetColor(hps, i % 2 ? CLR_DARKBLUE : CLR_RED);
        GpiMove(hps, &centre);
        // A fan around (120, 80): the first eight lines end at y 5, from x 8 to 106, the other
        // eight at y 150, from x 120 to 218.
        p = {centre.x + (i - 8) * 14, i < 8 ? 5 : 150};
        GpiLine(hps, &p);
    }
    GpiMove(hps, &(p = {5, 5}));
    GpiSetColor(hps, CLR_DARKGREEN);
    // GpiLine leaves the current position at its end point, so one GpiMove is enough and the last
    // corner closes the outline.
    for (POINTL corner : {POINTL{230, 5}, POINTL{230, 150}, POINTL{5, 150}, POINTL{5, 5}})
        GpiLine(hps, &corner);
}

void boxes(HPS hps) {
    POINTL p;
    const LONG controls[] = {DRO_OUTLINE, DRO_FILL, DRO_OUTLINEFILL};
    for (LONG i = 0; i < 3; ++i) {
        GpiSetColor(hps, i == 0 ? CLR_BLACK : i == 1 ? CLR_PINK : CLR_BROWN);
        // The assignment yields p itself, so its address can be passed on. GpiMove sets one corner
        // and GpiBox takes the opposite one: the boxes span x 10 to 70, 85 to 145 and 160 to 220.
        GpiMove(hps, &(p = {10 + i * 75, 20}));
        GpiBox(hps, controls[i], &(p = {70 + i * 75, 120}), 0, 0);
    }
    GpiSetColor(hps, CLR_DARKGREEN);
    GpiMove(hps, &(p = {10, 126}));
    GpiBox(hps, DRO_OUTLINEFILL, &(p = {220, 150}), 24, 16);  // rounded corners
}

void text(HPS hps) {
    POINTL p{8, 120};
    GpiSetColor(hps, CLR_BLACK);
    GpiCharStringAt(hps, &p, 11, "Baseline gy");
    GpiSetColor(hps, CLR_RED);
    // Continues at the current position, which the call before left behind its last character, so
    // a wrong text advance shows up as a gap or an overlap.
    GpiCharString(hps, 9, " and more");
    GpiSetColor(hps, CLR_DARKBLUE);
    GpiCharStringAt(hps, &(p = {8, 60}), 20, "Quick brown fox: 123");
    // The line lies one unit below the baseline of 60 and is drawn after the text, so it covers
    // whatever reaches down to it.
    GpiMove(hps, &(p = {0, 59}));
    GpiSetColor(hps, CLR_PALEGRAY);
    GpiLine(hps, &(p = {239, 59}));
}

void drawtext(HWND hwnd, HPS hps) {
    RECTL all;
    WinQueryWindowRect(hwnd, &all);
    const ULONG flags[] = {DT_LEFT | DT_TOP,     DT_CENTER | DT_TOP,     DT_RIGHT | DT_TOP,
                           DT_LEFT | DT_VCENTER, DT_CENTER | DT_VCENTER, DT_RIGHT | DT_VCENTER,
                           DT_LEFT | DT_BOTTOM,  DT_CENTER | DT_BOTTOM,  DT_RIGHT | DT_BOTTOM};
    RECTL box{10, 10, all.xRight - 10, all.yTop - 10};
    // The background is erased once here. The nine calls that follow leave out DT_ERASERECT, since
    // each would wipe out the texts drawn before it.
    WinDrawText(hps, -1, "", &box, CLR_BLACK, CLR_YELLOW, DT_ERASERECT);
    for (ULONG f : flags) WinDrawText(hps, -1, "~Nine", &box, CLR_DARKBLUE, 0, f | DT_MNEMONIC);
    // A band 18 high that starts 12 above the middle, away from the centred row.
    RECTL band{10, all.yTop / 2 + 12, all.xRight - 10, all.yTop / 2 + 30};
    WinDrawText(hps, -1, "greyed", &band, CLR_BLACK, 0, DT_CENTER | DT_HALFTONE);
}

void rgb(HPS hps) {
    // From here on colours are 0xRRGGBB numbers instead of CLR_ indices, so paint_scene must have
    // done its CLR_WHITE fill before this.
    GpiCreateLogColorTable(hps, 0, LCOLF_RGB, 0, 0, nullptr);
    POINTL p;
    for (LONG i = 0; i < 16; ++i) {
        // Red rises while green falls: i = 0 gives 0x00FF40 and i = 15 gives 0xF00F40.
        GpiSetColor(hps, (i * 16) << 16 | (255 - i * 16) << 8 | 0x40);
        GpiMove(hps, &(p = {5 + i * 14, 10}));
        GpiBox(hps, DRO_FILL, &(p = {5 + i * 14 + 12, 140}), 0, 0);
    }
    RECTL r{40, 60, 200, 90};
    WinFillRect(hps, &r, 0x336699);
}

void paint_scene(HWND hwnd, HPS hps) {
    RECTL all;
    WinQueryWindowRect(hwnd, &all);
    // Clears the previous scene, as the drawing functions cover just parts of the window.
    WinFillRect(hps, &all, CLR_WHITE);
    switch (scene) {
        case 1: fill(hwnd, hps); break;
        case 2: lines(hps); break;
        case 3: boxes(hps); break;
        case 4: text(hps); break;
        case 5: drawtext(hwnd, hps); break;
        case 6: rgb(hps); break;
        default: break;
    }
}

MRESULT EXPENTRY ProbeProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    switch (msg) {
        case WM_PAINT: {
            HPS hps = WinBeginPaint(hwnd, NULLHANDLE, nullptr);
            paint_scene(hwnd, hps);
            WinEndPaint(hps);
            return nullptr;
        }
        case WM_CHAR: {
            USHORT flags = SHORT1FROMMP(mp1), ch = SHORT1FROMMP(mp2);
            // Releases are left out, or each key would draw its scene twice.
            if ((flags & KC_CHAR) && !(flags & KC_KEYUP) && ch >= '1' && ch <= '7') {
                scene = ch - '0';
                // This draws over the picture already there, without clearing it. As nothing is
                // invalidated and paint_scene has no case 7, a later repaint would leave plain
                // white.
                if (scene == 7) {  // outside WM_PAINT: a presentation space of WinGetPS
                    HPS hps = WinGetPS(hwnd);
                    POINTL p{20, 20};
                    GpiSetColor(hps, CLR_DARKRED);
                    GpiMove(hps, &p);
                    GpiBox(hps, DRO_OUTLINEFILL, &(p = {100, 100}), 0, 0);
                    GpiCharStringAt(hps, &(p = {110, 60}), 5, "GetPS");
                    WinReleasePS(hps);
                } else {
                    WinInvalidateRect(hwnd, nullptr, FALSE);
                }
                // Has a pending WM_PAINT handled now instead of when the queue runs empty; without
                // it the title could change ahead of the picture.
                WinUpdateWindow(frame);
                char title[40];
                std::snprintf(title, sizeof title, "Paint: %s", kScenes[scene]);
                WinSetWindowText(frame, title);
                return MRFROMLONG(TRUE);
            }
            break;
        }
    }
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

}  // namespace

int main() {
    HAB hab = WinInitialize(0);
    HMQ hmq = WinCreateMsgQueue(hab, 0);
    // CS_SIZEREDRAW has the whole client repainted on a change of size, which matters because fill
    // and drawtext derive their coordinates from the window's height.
    WinRegisterClass(hab, "PaintProbe", ProbeProc, CS_SIZEREDRAW, 0);
    ULONG flags = FCF_TITLEBAR | FCF_SYSMENU | FCF_BORDER;
    HWND client = NULLHANDLE;
    frame = WinCreateStdWindow(HWND_DESKTOP, 0, &flags, "PaintProbe", "Paint: start", 0, NULLHANDLE, 0,
                               &client);
    // The frame is created invisible and gets its place, size and visibility in one call, so the
    // first picture already has the fixed size.
    WinSetWindowPos(frame, HWND_TOP, 40, 300, 260, 200, SWP_MOVE | SWP_SIZE | SWP_SHOW | SWP_ACTIVATE);
    QMSG qmsg;
    while (WinGetMsg(hab, &qmsg, NULLHANDLE, 0, 0)) WinDispatchMsg(hab, &qmsg);
    WinDestroyWindow(frame);
    WinDestroyMsgQueue(hmq);
    return WinTerminate(hab);
}
