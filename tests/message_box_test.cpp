// WinMessageBox as a user answers it, by keyboard and mouse, on a fresh headless desktop; its
// owner waits meanwhile; WinAlarm's tones. The box's picture is written to the test's
// temporary directory (or TAMSEL_PICTURES_DIR).
#include <gtest/gtest.h>
#include <pm.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "pmwin/core.h"
#include "window_fixture.h"

namespace pm::test {
namespace {

namespace gfx = pm::gfx;

// Gives each test an owner frame and finds the open box's controls. WinMessageBox returns only
// once the box is answered, so a test first queues a callback with desktop->then and then makes
// the call; the callback runs while the box is open, looks at the windows and presses the keys
// that end the call.
class MessageBoxTest : public WindowTest {
public:
    void SetUp() override {
        WindowTest::SetUp();
        open_client_frame("Owner", WinDefWindowProc, FCF_TITLEBAR | FCF_SYSMENU | FCF_BORDER, "Owner");
        WinSetWindowPos(frame, HWND_TOP, 100, 100, 400, 300, SWP_MOVE | SWP_SIZE | SWP_SHOW | SWP_ACTIVATE);
        // A box that no key answers would keep WinMessageBox from returning, so the wait needs a
        // limit.
        fail_when_stuck("the message box");
    }
    // The box on top, as the user finds it: its window and, on the desktop, its button `id`.
    static HWND box_window() { return win::active_window(); }
    // Works only while the box is open, since the button is looked up in the active window. The
    // halves are whole-number divisions: a button at x 100, 61 wide, gives 130.
    static gfx::Point button_centre(ULONG id) {
        gfx::Rect r = win::rect_on_desktop(win::window_from_handle(WinWindowFromID(box_window(), id)));
        return {r.x + r.width / 2, r.y + r.height / 2};
    }
};

TEST_F(MessageBoxTest, EachStyleIsAnsweredByTheKeysAUserPresses) {
    struct Case {
        const char* name;
        ULONG style;
        std::function<void(HeadlessHost&)> user;
        ULONG expected;
    };
    // The returned function holds its own copy of the key list, because it runs long after this
    // call has ended. The character counts for Key::Character; the other keys pass 0.
    auto keys = [](std::vector<std::pair<Key, uint32_t>> pressed) {
        return [pressed](HeadlessHost& d) {
            for (auto [key, character] : pressed) d.key(key, 0, character);
        };
    };
    // Where a key must do nothing, a second key ends the box and the result tells them apart: with
    // MB_YESNO, Esc leaves the box open and Enter then gives MBID_YES. Two Tabs move from Abort
    // over Retry to Ignore.
    const Case cases[] = {
        {"OK, Enter", MB_OK, keys({{Key::Enter, 0}}), MBID_OK},
        {"OK, Esc: its only answer", MB_OK, keys({{Key::Escape, 0}}), MBID_OK},
        {"OK and Cancel, Esc", MB_OKCANCEL, keys({{Key::Escape, 0}}), MBID_CANCEL},
        {"OK and Cancel, Tab then Enter", MB_OKCANCEL, keys({{Key::Tab, 0}, {Key::Enter, 0}}), MBID_CANCEL},
        {"Yes and No, N", MB_YESNO, keys({{Key::Character, 'n'}}), MBID_NO},
        {"Yes and No, second default, Enter", MB_YESNO | MB_DEFBUTTON2, keys({{Key::Enter, 0}}), MBID_NO},
        {"Yes and No, Esc does nothing, then Enter", MB_YESNO, keys({{Key::Escape, 0}, {Key::Enter, 0}}),
         MBID_YES},
        {"Yes, No and Cancel, Esc", MB_YESNOCANCEL, keys({{Key::Escape, 0}}), MBID_CANCEL},
        {"Abort, Retry, Ignore, Tab twice", MB_ABORTRETRYIGNORE,
         keys({{Key::Tab, 0}, {Key::Tab, 0}, {Key::Enter, 0}}), MBID_IGNORE},
        {"Retry and Cancel, R", MB_RETRYCANCEL | MB_ICONHAND, keys({{Key::Character, 'r'}}), MBID_RETRY},
        {"Enter and Cancel, Alt+F4", MB_ENTERCANCEL, [](HeadlessHost& d) { d.key(Key::F4, host::ModAlt); },
         MBID_CANCEL},
        {"OK and Cancel, the mouse on Cancel", MB_OKCANCEL,
         [](HeadlessHost& d) {
             gfx::Point p = button_centre(MBID_CANCEL);
             d.click(p.x, p.y);
         },
         MBID_CANCEL},
    };
    for (const Case& c : cases) {
        // Starts false, so a callback that never ran fails the check too.
        bool owner_waited = false;
        desktop->wait_ms(10);
        desktop->then([&](HeadlessHost& d) {
            // Read before the user acts, because the answer closes the box and enables the owner
            // again.
            owner_waited = !WinIsWindowEnabled(frame) && box_window() != frame;
            c.user(d);
        });
        ULONG result = WinMessageBox(HWND_DESKTOP, client, "Save the changes before closing?", c.name, 1,
                                     c.style);
        EXPECT_EQ(result, c.expected) << c.name;
        EXPECT_TRUE(owner_waited) << c.name << ": the owner's window took no input while the box was open";
        EXPECT_TRUE(WinIsWindowEnabled(frame)) << c.name;
        // The next case opens its box from this same frame, so each one must leave it enabled and
        // active.
        EXPECT_EQ(win::active_window(), frame) << c.name << ": the owner is active again";
    }
}

TEST_F(MessageBoxTest, TheBoxShowsItsTextAndButtonsAndSoundsItsAlarm) {
    std::string error;
    desktop->wait_ms(10);
    // Filled in by the callback, as the box's windows are gone when WinMessageBox returns, and
    // compared afterwards.
    gfx::Rect text_area, yes, no;
    desktop->then([&](HeadlessHost& d) {
        HWND box = box_window();
        text_area = win::rect_on_desktop(win::window_from_handle(WinWindowFromID(box, 0xFFF0)));
        yes = win::rect_on_desktop(win::window_from_handle(WinWindowFromID(box, MBID_YES)));
        no = win::rect_on_desktop(win::window_from_handle(WinWindowFromID(box, MBID_NO)));
        // An empty variable counts as unset; both fall back to the temporary directory.
        const char* dir = std::getenv("TAMSEL_PICTURES_DIR");
        std::string path =
            (std::filesystem::path(dir && *dir ? dir : ::testing::TempDir()) / "message_box.png").string();
        EXPECT_TRUE(d.write_snapshot(path, error)) << error;
        std::printf("picture: %s\n", path.c_str());
        // Comes last, since it answers the box with its default button, Yes, and ends what can be
        // measured or pictured.
        d.key(Key::Enter);
    });
    ULONG result = WinMessageBox(HWND_DESKTOP, client,
                                 "The file has changed on the disk since you opened it. Keep your version?",
                                 "Tamsel", 1, MB_YESNO | MB_WARNING);
    EXPECT_EQ(result, ULONG(MBID_YES));
    EXPECT_GT(text_area.height, win::system_font().height()) << "a long text is broken into lines";
    EXPECT_EQ(yes.y, no.y) << "the buttons side by side";
    EXPECT_LT(yes.right(), no.x);
    EXPECT_LT(text_area.bottom(), yes.y) << "the text above the buttons";
    std::vector<host::ToneRecord> tones = desktop->tones();
    // Stops the test here if there is no tone, as the next line reads the first one.
    ASSERT_EQ(tones.size(), 1u);
    EXPECT_EQ(tones[0].frequency_hz, 440u) << "MB_WARNING's alarm, WA_WARNING";

    EXPECT_TRUE(WinAlarm(HWND_DESKTOP, WA_NOTE));
    EXPECT_TRUE(WinAlarm(HWND_DESKTOP, WA_ERROR));
    EXPECT_FALSE(WinAlarm(HWND_DESKTOP, 3));
    tones = desktop->tones();
    // The list keeps growing: one tone from the box and two from the accepted alarms make three,
    // so the refused alarm 3 sounded nothing.
    ASSERT_EQ(tones.size(), 3u);
    EXPECT_EQ(tones[1].frequency_hz, 880u);
    EXPECT_EQ(tones[2].frequency_hz, 220u);

    // No callback is queued for this call, so it has to return without waiting for an answer.
    EXPECT_EQ(WinMessageBox(HWND_DESKTOP, client, "x", "x", 1, 0x000F), ULONG(MBID_ERROR)) << "no such style";
}

}  // namespace
}  // namespace pm::test
