// A frame under a window manager that decides for itself, as the desktops of today do: it
// maximises into the space its panel leaves, keeps a window elsewhere than asked, moves it
// while a menu is open, gives the keyboard to another program and minimises. The host here is
// the headless one with such a window manager in front of it: what the window manager does
// comes back as host events, the way the X server tells the SDL host. The frame must take its
// state and geometry from those events (never set the whole desktop itself), end a menu when
// it loses the keyboard or is minimised, and place pull-downs where the window really is.
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "pmwin/frame.h"
#include "window_fixture.h"

namespace pm::test {
namespace {

using gfx::Rect;
using host::Event;
using host::EventType;
using host::HostWindowId;

constexpr int kDesktopWidth = 800, kDesktopHeight = 600, kPanelHeight = 40;

// The headless desktop behind a window manager: maximise fills the desktop above the panel,
// restore gives back the size before, minimise minimises; each answer comes as events, and
// events a test injects come all in one batch, as a busy program reads them.
class WindowManagerHost : public pm::host::HeadlessHost {
public:
    WindowManagerHost() : HeadlessHost(kDesktopWidth, kDesktopHeight) {}

    bool window_manager_decides(HostWindowId) override { return true; }
    void maximize(HostWindowId id) override {
        asked.push_back("maximize");
        if (auto window = this->window(id)) before = {window->x, window->y, window->width, window->height};
        inject(id, EventType::Maximized);
        inject(id, EventType::Resized, {0, 0, kDesktopWidth, kDesktopHeight - kPanelHeight});
    }
    void restore(HostWindowId id) override {
        asked.push_back("restore");
        inject(id, EventType::Restored);
        inject(id, EventType::Resized, before);
    }
    void minimize(HostWindowId id) override {
        asked.push_back("minimize");
        inject(id, EventType::Minimized);
    }
    void move_resize(HostWindowId id, int x, int y, int width, int height) override {
        HeadlessHost::move_resize(id, x, y, width, height);
        if (width >= kDesktopWidth && height >= kDesktopHeight) asked.push_back("the whole desktop");
    }
    bool query_geometry(HostWindowId, int& x, int& y, int& width, int& height) override {
        if (!kept_at) return false;
        x = kept_at->x, y = kept_at->y, width = kept_at->width, height = kept_at->height;
        return true;
    }
    // The script goes on only once the program has handled what was injected.
    bool poll_event(Event& event) override {
        if (injected.empty()) return !std::exchange(injected_last, false) && HeadlessHost::poll_event(event);
        event = injected.front();
        injected.pop_front();
        injected_last = true;
        return true;
    }

    void inject(HostWindowId id, EventType type, Rect geometry = {}, int button = 0) {
        Event event;
        event.type = type;
        event.window = id;
        event.x = geometry.x, event.y = geometry.y, event.width = geometry.width,
        event.height = geometry.height;
        event.button = button;
        injected.push_back(event);
    }

    std::vector<std::string> asked;
    std::optional<Rect> kept_at;  // where the window manager really has the window, unsaid
    Rect before;
    std::deque<Event> injected;
    bool injected_last = false;
};

class WindowManagerTest : public WindowTest {
public:
    std::unique_ptr<pm::host::HeadlessHost> make_desktop() override {
        return std::make_unique<WindowManagerHost>();
    }
    void SetUp() override {
        WindowTest::SetUp();
        host = static_cast<WindowManagerHost*>(desktop);
        open_client_frame(
            "WindowManagerClient", WinDefWindowProc,
            FCF_TITLEBAR | FCF_SYSMENU | FCF_SIZEBORDER | FCF_MINBUTTON | FCF_MAXBUTTON | FCF_SHELLPOSITION,
            "Desktop", WS_VISIBLE, CS_SIZEREDRAW);
        host->set_end_of_script(pm::host::EndOfScript::CloseWindow);
    }
    void TearDown() override {
        if (WinIsWindow(hab, frame)) WinDestroyWindow(frame);
        WindowTest::TearDown();
    }
    void run() {
        QMSG message;
        while (WinGetMsg(hab, &message, NULLHANDLE, 0, 0)) WinDispatchMsg(hab, &message);
    }
    void then(std::function<void()> step) {
        host->then([step](pm::host::HeadlessHost&) { step(); });
    }
    // Two idle cycles: what the last step changed is painted and presented.
    void settle() {
        host->wait_ms(10);
        host->wait_ms(10);
    }
    win::Window* frame_window() { return win::window_from_handle(frame); }
    HostWindowId frame_host() { return frame_window()->surface->host_window; }
    Rect frame_rect() { return win::rect_on_desktop(frame_window()); }
    HWND system_pull_down() { return win::open_submenu_window(WinWindowFromID(frame, FID_SYSMENU)); }
    // The title bar's colour left of its text, as the frame last presented it.
    pm::gfx::Color title_colour() {
        pm::gfx::Image shown = host->snapshot(frame_host());
        Rect title = win::rect_in_top_level(win::window_from_handle(WinWindowFromID(frame, FID_TITLEBAR)));
        return shown.at(title.x + 2, title.y + 2);
    }

    WindowManagerHost* host = nullptr;
};

// The maximise and restore keys (and buttons, which post the same system commands) only ask;
// the frame takes the size the window manager gives, and keeps the one before to restore.
TEST_F(WindowManagerTest, MaximiseAndRestoreTakeTheGeometryTheWindowManagerGives) {
    Rect before;
    then([&] { before = frame_rect(); });
    host->key(Key::F10, pm::host::ModAlt);
    then([&] {
        EXPECT_EQ(frame_rect(), (Rect{0, 0, kDesktopWidth, kDesktopHeight - kPanelHeight}));
        EXPECT_TRUE(WinQueryWindowULong(frame, QWL_STYLE) & WS_MAXIMIZED);
    });
    host->key(Key::F5, pm::host::ModAlt);
    then([&] {
        EXPECT_EQ(frame_rect(), before);
        EXPECT_FALSE(WinQueryWindowULong(frame, QWL_STYLE) & WS_MAXIMIZED);
    });
    run();
    EXPECT_EQ(host->asked, (std::vector<std::string>{"maximize", "restore"}))
        << "the frame must ask, never size itself to the whole desktop (some take that for a full screen)";
}

// Whatever takes the window away from the user (another program's window activated, or the
// window minimised) ends a menu in use, and the title bar shows the frame inactive.
TEST_F(WindowManagerTest, LosingTheKeyboardOrBeingMinimisedEndsTheMenu) {
    // The steps run in run(), after the loop: what they share outlives it.
    pm::gfx::Color active_colours[2]{};
    int round = 0;
    for (EventType taken : {EventType::FocusLost, EventType::Minimized}) {
        SCOPED_TRACE(taken == EventType::FocusLost ? "keyboard lost" : "minimised");
        pm::gfx::Color* active_colour = &active_colours[round++];
        host->key(Key::Space, pm::host::ModAlt);  // the system menu
        then([&, taken, active_colour] {
            ASSERT_NE(system_pull_down(), NULLHANDLE);
            *active_colour = title_colour();
            host->inject(frame_host(), taken);
        });
        settle();
        then([&, taken, active_colour] {
            EXPECT_EQ(system_pull_down(), NULLHANDLE) << "the pull-down stayed open";
            EXPECT_EQ(win::active_window(), NULLHANDLE);
            EXPECT_EQ(title_colour(), win::color::inactive_title);
            EXPECT_EQ(*active_colour, win::color::active_title);
            host->inject(frame_host(),
                         taken == EventType::Minimized ? EventType::Restored : EventType::FocusGained);
            host->inject(frame_host(), EventType::FocusGained);
        });
        settle();
        then([&] { EXPECT_EQ(title_colour(), win::color::active_title); });
    }
    run();
}

// A window manager that keeps the window elsewhere than asked without saying so: the pull-down
// opens under the bar where the window really is; and moved while the pull-down is open, the
// pull-down goes with it.
TEST_F(WindowManagerTest, PullDownsOpenWhereTheWindowIsAndFollowItsMoves) {
    Rect kept;
    int below_top = 0;
    then([&] {
        kept = frame_rect().translated(30, 90);
        host->kept_at = kept;
    });
    host->key(Key::Space, pm::host::ModAlt);
    then([&] {
        ASSERT_NE(system_pull_down(), NULLHANDLE);
        Rect pull_down = win::rect_on_desktop(win::window_from_handle(system_pull_down()));
        below_top = pull_down.y - kept.y;
        EXPECT_EQ(pull_down.x - kept.x, win::border_width(frame_window()));
        EXPECT_EQ(below_top, win::border_width(frame_window()) + win::title_bar_height());
        host->kept_at = kept.translated(100, 50);
        host->inject(frame_host(), EventType::Moved, *host->kept_at);
    });
    settle();
    then([&] {
        ASSERT_NE(system_pull_down(), NULLHANDLE);
        Rect pull_down = win::rect_on_desktop(win::window_from_handle(system_pull_down()));
        EXPECT_EQ(pull_down.y - host->kept_at->y, below_top) << "the pull-down stayed behind";
        EXPECT_EQ(pull_down.x - host->kept_at->x, win::border_width(frame_window()));
    });
    host->key(Key::Escape);
    run();
}

// A drag of the bottom edge whose release comes in one batch with its last motion (a busy
// program reads them together): the window grows by the distance dragged, once.
TEST_F(WindowManagerTest, ASizeDragReleasedWithItsLastMotionGrowsByTheDistanceDragged) {
    Rect before;
    then([&] {
        before = frame_rect();
        host->mouse_down(before.x + before.width / 2, before.bottom() - 2);
    });
    then([&] {
        Rect to{before.width / 2, before.height - 2 + 40, 0, 0};  // window-relative, as hosts tell it
        host->inject(frame_host(), EventType::MouseMove, to);
        host->inject(frame_host(), EventType::MouseUp, to, 1);
    });
    settle();
    then([&] {
        Rect after = frame_rect();
        EXPECT_EQ(after.height, before.height + 40);
        EXPECT_EQ(after.width, before.width);
    });
    run();
}

}  // namespace
}  // namespace pm::test
