// What drawing costs on a real desktop: TAMSEL12's whole dialog drawn and presented, its
// largest pull-down ("~Separators") drawn and presented, and the time from a key press to that
// pull-down on the screen.
//
// Runs on the SDL host, so it needs an X server (scripts/bench.sh starts Xvfb). The dialog is
// TAMSEL12's own: its procedure is compiled in from the program's source and its resources are
// bound from the program's script. The benchmarks run from inside the dialog's modal loop,
// started by a message the dialog posts itself when it is created.
//
// "On the screen" means the frame has been handed to the X server and the server has it: the
// host's present ends with SDL's framebuffer update, which waits for the server (XSync).
// Keys are pressed through the XTest extension, as a user's keyboard would press them: the
// X server sends them to the program like any other key.
#include <pm.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <thread>

#include "pmwin/core.h"
#include "tamsel12.h"

// After the window system's headers: Xlib defines macros (None, Status, ...) of common names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

MRESULT EXPENTRY MenuDialogProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);

namespace {

using Clock = std::chrono::steady_clock;

constexpr ULONG kStartMessage = WM_USER + 100;
constexpr ULONG kPresentedMessage = WM_USER + 101;

HAB anchor = NULLHANDLE;
HWND dialog = NULLHANDLE;
Display* display = nullptr;  // our own connection, for XTest and focus
bool all_ran = false;

void press(KeySym key, bool down) {
    XTestFakeKeyEvent(display, XKeysymToKeycode(display, key), down ? True : False, CurrentTime);
    XFlush(display);
}

// Lets the X server deliver what it has, then handles it all without blocking.
void settle() {
    XSync(display, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    QMSG qmsg;
    while (WinPeekMsg(anchor, &qmsg, NULLHANDLE, 0, 0, PM_REMOVE)) WinDispatchMsg(anchor, &qmsg);
}

// The pull-down opened by the last Alt+S, once its first frame has been presented, and when.
HWND pull_down = NULLHANDLE;
Clock::time_point pull_down_presented;
// What to do while the pull-down is open. Menu mode runs its own message loop, inside the
// dispatch of the key that opened it, so this runs from there: from the dialog procedure, which
// that loop hands the message about the pull-down's first frame.
std::function<void(HWND)> while_open;

void note_present(HWND top_level, void*) {
    if (top_level == dialog || pull_down || !while_open) return;
    pull_down = top_level;
    pull_down_presented = Clock::now();
    WinPostMsg(dialog, kPresentedMessage, nullptr, nullptr);
}

// Opens the "~Separators" pull-down with Alt+S, as a user would, runs `inside` while it is open,
// and closes it again with F10 (which leaves menu mode altogether). Returns the time from the
// press of S to the pull-down's first frame on the screen, or nothing when it did not open.
std::optional<Clock::duration> with_separators_open(std::function<void(HWND)> inside) {
    pull_down = NULLHANDLE;
    while_open = [&](HWND window) {
        inside(window);
        press(XK_F10, true);
        press(XK_F10, false);
    };
    press(XK_Alt_L, true);
    settle();
    auto pressed = Clock::now();
    press(XK_s, true);
    press(XK_s, false);
    press(XK_Alt_L, false);
    auto give_up = pressed + std::chrono::seconds(5);
    QMSG qmsg;
    while (!pull_down && Clock::now() < give_up) {
        if (WinPeekMsg(anchor, &qmsg, NULLHANDLE, 0, 0, PM_REMOVE)) {
            WinDispatchMsg(anchor, &qmsg);  // the key opens menu mode, which returns once it ended
        } else {
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
    }
    while_open = nullptr;
    settle();
    if (!pull_down) return std::nullopt;
    return pull_down_presented - pressed;
}

void DrawDialog(benchmark::State& state) {
    for (auto _ : state) {
        WinInvalidateRect(dialog, nullptr, TRUE);
        WinUpdateWindow(dialog);
    }
}
BENCHMARK(DrawDialog)->UseRealTime()->Unit(benchmark::kMillisecond);

void DrawLargestPullDown(benchmark::State& state) {
    bool ran = false;
    auto opened = with_separators_open([&](HWND window) {
        for (auto _ : state) {
            WinInvalidateRect(window, nullptr, TRUE);
            WinUpdateWindow(window);
        }
        ran = true;
    });
    if (!opened || !ran) state.SkipWithError("the pull-down did not open");
}
BENCHMARK(DrawLargestPullDown)->UseRealTime()->Unit(benchmark::kMillisecond);

void KeyToPullDown(benchmark::State& state) {
    for (auto _ : state) {
        auto opened = with_separators_open([](HWND) {});
        if (!opened) {
            state.SkipWithError("the pull-down did not open");
            return;
        }
        state.SetIterationTime(std::chrono::duration<double>(*opened).count());
    }
}
BENCHMARK(KeyToPullDown)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(50);

// The dialog's X window, found by its title, gets the keyboard.
bool focus_dialog() {
    char title[128] = {};
    WinQueryWindowText(dialog, sizeof title, title);
    ::Window root = DefaultRootWindow(display), parent, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, root, &root, &parent, &children, &count)) return false;
    ::Window found = 0;
    for (unsigned i = 0; i < count && !found; ++i) {
        char* name = nullptr;
        if (XFetchName(display, children[i], &name) && name) {
            if (std::strcmp(name, title) == 0) found = children[i];
            XFree(name);
        }
    }
    if (children) XFree(children);
    if (!found) return false;
    XSetInputFocus(display, found, RevertToPointerRoot, CurrentTime);
    settle();
    return true;
}

void run_benchmarks() {
    WinUpdateWindow(dialog);
    settle();
    if (!focus_dialog()) {
        std::fprintf(stderr, "drawing_benchmark: the dialog's window was not found on the display\n");
        return;
    }
    benchmark::RunSpecifiedBenchmarks();
    all_ran = true;
}

MRESULT EXPENTRY BenchDialogProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    if (msg == WM_INITDLG) {
        dialog = hwnd;
        WinPostMsg(hwnd, kStartMessage, nullptr, nullptr);
    } else if (msg == kStartMessage) {
        pm::win::observe_presents(note_present, nullptr);
        run_benchmarks();
        pm::win::observe_presents(nullptr, nullptr);
        WinDismissDlg(hwnd, 0);
        return nullptr;
    } else if (msg == kPresentedMessage) {
        if (while_open) while_open(pull_down);
        return nullptr;
    }
    return MenuDialogProc(hwnd, msg, mp1, mp2);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    int event_base, error_base, major, minor;
    display = XOpenDisplay(nullptr);
    if (!display || !XTestQueryExtension(display, &event_base, &error_base, &major, &minor)) {
        std::fprintf(stderr, "drawing_benchmark: needs an X display with the XTest extension\n");
        return 1;
    }
    anchor = WinInitialize(0);
    HMQ queue = WinCreateMsgQueue(anchor, 0);
    if (!queue) {
        std::fprintf(stderr, "drawing_benchmark: cannot set up the window system\n");
        return 1;
    }
    WinDlgBox(HWND_DESKTOP, HWND_DESKTOP, BenchDialogProc, NULLHANDLE, IDD_MAIN, nullptr);
    WinDestroyMsgQueue(queue);
    WinTerminate(anchor);
    XCloseDisplay(display);
    benchmark::Shutdown();
    return all_ran ? 0 : 1;
}
