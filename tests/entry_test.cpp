// The entry field as users expect it: selection by keyboard and mouse, typing and pasting over
// the selection, cut, copy and paste through the host's clipboard, and the text limit, on a
// frame of the headless desktop driven by a scripted user. What the owner hears is recorded;
// the selection is checked in the pictures too (written to TAMSEL_PICTURES_DIR or the test's
// temporary directory).
#include <gtest/gtest.h>
#include <pm.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "pmwin/core.h"
#include "window_fixture.h"

namespace {

using pm::host::HeadlessHost;
using pm::host::Key;
using pm::win::TraceRecord;
namespace win = pm::win;
namespace gfx = pm::gfx;

// A scripted user works on a real entry field while the tests check its text, its selection, the
// notifications its owner hears and the clipboard. Keys, clicks and callbacks are queued on the
// headless desktop first and take effect when handle_script runs the message loop, so whatever
// depends on the state halfway through sits in a then() step. Tests that need no user send
// messages to the field directly. The last ones take pictures of the desktop and count pixels, to
// see that the drawing agrees with the state.
constexpr ULONG kField = 7, kOther = 8;
constexpr uint8_t kShift = pm::host::ModShift, kCtrl = pm::host::ModCtrl;

// Scale 1, whatever the desktop running the tests uses.
const bool kScaleSet = setenv("TAMSEL_SCALE", "1", 0) == 0;

// Creates a frame with two entry fields: one under test, and one that can take the focus away from
// it. The members are public because the scripts reach them through an EntryTest&, which protected
// access would not allow from the classes that TEST_F derives.
class EntryTest : public pm::test::WindowTest {
public:
    void SetUp() override {
        WindowTest::SetUp();
        ULONG flags = FCF_TITLEBAR | FCF_SYSMENU;
        frame = WinCreateStdWindow(HWND_DESKTOP, WS_VISIBLE, &flags, nullptr, "Entry", 0, NULLHANDLE, 0,
                                   nullptr);
        ASSERT_NE(frame, NULLHANDLE);
        WinSetWindowPos(frame, HWND_TOP, 100, 300, 400, 120, SWP_MOVE | SWP_SIZE);
        field = WinCreateWindow(frame, WC_ENTRYFIELD, "Hello world", WS_VISIBLE | ES_MARGIN, 20, 50, 240, 24,
                                frame, HWND_TOP, kField, nullptr, nullptr);
        other = WinCreateWindow(frame, WC_ENTRYFIELD, "", WS_VISIBLE | ES_MARGIN, 20, 10, 240, 24, frame,
                                HWND_TOP, kOther, nullptr, nullptr);
        ASSERT_NE(field, NULLHANDLE);
        // Gaining the focus selects the whole text, which is the state that the scripts start
        // from.
        WinSetFocus(HWND_DESKTOP, field);
    }
    void TearDown() override {
        // The fields are children of the frame and go with it. This comes before the base class
        // takes down what it set up first.
        WinDestroyWindow(frame);
        WindowTest::TearDown();
    }

    // Runs the loop until what is scripted so far has been handled.
    void handle_script() {
        HMQ queue = hmq;
        // The quit message is itself the last step of the script, so it is posted after the
        // earlier steps have run. WinGetMsg returns FALSE for WM_QUIT, which ends the loop. Steps
        // queued after this call wait for the next one.
        desktop->then([queue](HeadlessHost&) { WinPostQueueMsg(queue, WM_QUIT, nullptr, nullptr); });
        QMSG message;
        while (WinGetMsg(hab, &message, NULLHANDLE, 0, 0)) WinDispatchMsg(hab, &message);
    }
    std::string text(HWND of = NULLHANDLE) {
        // Room for 0x7FFF characters, the largest limit the tests set, and the terminating zero.
        char buffer[0x8000];
        WinQueryWindowText(of ? of : field, sizeof buffer, buffer);
        return buffer;
    }
    std::pair<int, int> selection() {
        // The answer packs the start in its low half and the end in its high half. The end lies
        // behind the last selected character: all of "Hello world" is {0, 11}, and equal numbers
        // mean a bare cursor.
        MRESULT sel = WinSendMsg(field, EM_QUERYSEL, nullptr, nullptr);
        return {SHORT1FROMMR(sel), SHORT2FROMMR(sel)};
    }
    // The desktop point inside the field before character `index` of its text (not scrolled).
    gfx::Point before_char(size_t index) {
        gfx::Rect where = win::rect_on_desktop(win::window_from_handle(field));
        // The left edge, an inset of 3 pixels times the scale, and the width of the characters
        // before the index. Index 0 thus gives the inset alone. It measures the current text, so
        // call it when the mouse is about to be used, not before the text changes.
        int x = where.x + 3 * win::pixel_scale() + win::system_font().measure(text().substr(0, index));
        return {x, where.y + where.height / 2};
    }
    // How many EN_CHANGE the owner heard.
    size_t changes() {
        HWND to = frame;
        // Just the messages sent to the frame are counted, so one notification is not taken twice
        // if other kinds of record mention it.
        return pm::test::records_where(recorder.records(),
                                       [to](const TraceRecord& r) {
                                           return r.hwnd == to && r.msg == WM_CONTROL &&
                                                  r.kind == win::TraceKind::Sent &&
                                                  SHORT2FROMMP(r.mp1) == EN_CHANGE;
                                       })
            .size();
    }

    HWND frame = NULLHANDLE, field = NULLHANDLE, other = NULLHANDLE;
    pm::test::Recorder recorder;
};

// Each script starts with "Hello world" in the field, which has the focus and so has it all
// selected; then the user's keys and clicks, and what the field holds afterwards.
TEST_F(EntryTest, KeysAndTheMouseSelectTypingAndPastingReplace) {
    // One script and the state expected after it. The script is a function because it has to queue
    // its steps anew on the running fixture.
    struct Case {
        const char* name;
        std::function<void(EntryTest&)> script;
        std::string text;
        std::pair<int, int> selection;
        size_t changes;
        std::string clipboard = "";  // UTF-8, as the desktop's
    };
    const Case cases[] = {
        {"typing replaces what the focus selected",
         [](EntryTest& t) { t.desktop->text("Alice"); },
         "Alice",
         {5, 5},
         5},
        {"EM_SETSEL selects, EM_QUERYSEL tells, typing replaces",
         [](EntryTest& t) {
             // Queued instead of done at once: the script runs before the loop does, and the
             // selection has to be in place just before the "H" arrives. Replacing "Hello" by that
             // letter counts as one change, so five letters make five.
             t.desktop->then([&t](HeadlessHost&) {
                 EXPECT_TRUE(WinSendMsg(t.field, EM_SETSEL, MPFROM2SHORT(0, 5), nullptr));
                 EXPECT_EQ(t.selection(), std::make_pair(0, 5));
             });
             t.desktop->text("Howdy");
         },
         "Howdy world",
         {5, 5},
         5},
        {"Shift+Left twice from the end, then Backspace",
         [](EntryTest& t) {
             // End drops the selection made by the focus and puts the cursor at 11. Two steps left
             // with Shift select 9 to 11, and Backspace removes both characters in one change.
             t.desktop->key(Key::End);
             t.desktop->key(Key::Left, kShift);
             t.desktop->key(Key::Left, kShift);
             t.desktop->key(Key::Backspace);
         },
         "Hello wor",
         {9, 9},
         1},
        {"Shift+Home back to the start, then Delete",
         [](EntryTest& t) {
             t.desktop->key(Key::End);
             t.desktop->key(Key::Home, kShift);
             t.desktop->key(Key::Delete);
         },
         "",
         {0, 0},
         1},
        {"Shift+End from Home; Left ends the selection at its start",
         [](EntryTest& t) {
             // Home and Right put the cursor at 1, and Shift+End selects 1 to 11. Left without
             // Shift then goes to the start of the selection, 1, and not one character back from
             // its end, to 10.
             t.desktop->key(Key::Home);
             t.desktop->key(Key::Right);
             t.desktop->key(Key::End, kShift);
             t.desktop->key(Key::Left);
         },
         "Hello world",
         {1, 1},
         0},
        {"Ctrl+Shift+Right selects a word",
         [](EntryTest& t) {
             t.desktop->key(Key::Home);
             // The selection ends behind "Hello", at 5, and does not take in the space before the
             // next word.
             t.desktop->key(Key::Right, kCtrl | kShift);
         },
         "Hello world",
         {0, 5},
         0},
        {"a drag selects, and typing replaces it",
         [](EntryTest& t) {
             t.desktop->then([&t](HeadlessHost& d) {
                 // The points are worked out when the step runs. From before character 1 to before
                 // character 4 is "ell", and the X put in its place leaves "HXo world" with the
                 // cursor at 2.
                 gfx::Point from = t.before_char(1), to = t.before_char(4);
                 d.mouse_down(from.x, from.y);
                 d.mouse_move((from.x + to.x) / 2, to.y);
                 d.mouse_move(to.x, to.y);
                 d.mouse_up(to.x, to.y);
             });
             t.desktop->text("X");
         },
         "HXo world",
         {2, 2},
         1},
        {"a double click selects a word",
         [](EntryTest& t) {
             t.desktop->then([&t](HeadlessHost& d) {
                 // Character 8 is the "r" of "world", so the selection has to grow in both
                 // directions, to 6 and 11.
                 gfx::Point in = t.before_char(8);
                 d.double_click(in.x, in.y);
             });
         },
         "Hello world",
         {6, 11},
         0},
        {"a click puts the cursor, Ctrl+A selects all",
         [](EntryTest& t) {
             t.desktop->then([&t](HeadlessHost& d) {
                 gfx::Point in = t.before_char(3);
                 d.click(in.x, in.y);
             });
             // Checks the click by itself, because Ctrl+A would hide a wrong cursor position from
             // the check at the end.
             t.desktop->then([&t](HeadlessHost&) { EXPECT_EQ(t.selection(), std::make_pair(3, 3)); });
             t.desktop->key(Key::Character, kCtrl, 'a');
         },
         "Hello world",
         {0, 11},
         0},
        {"a click with Shift selects from the cursor",
         [](EntryTest& t) {
             t.desktop->key(Key::End);
             t.desktop->then([&t](HeadlessHost&) {
                 gfx::Rect where = win::rect_on_desktop(win::window_from_handle(t.field));
                 // The message carries a position relative to the window, hence the subtraction of
                 // its left edge. Half the height is the same whether counted from the top or the
                 // bottom. The Shift state travels in the high half of the second parameter. The
                 // cursor at 11 stays as the anchor, and the click at 3 gives {3, 11}.
                 MPARAM at = MPFROM2SHORT(t.before_char(3).x - where.x, where.height / 2);
                 WinSendMsg(t.field, WM_BUTTON1DOWN, at, MPFROM2SHORT(0, KC_SHIFT));
                 WinSendMsg(t.field, WM_BUTTON1UP, at, MPFROM2SHORT(0, KC_SHIFT));
             });
         },
         "Hello world",
         {3, 11},
         0},
        {"Shift+Delete cuts, Shift+Insert pastes",
         [](EntryTest& t) {
             t.desktop->key(Key::End);
             // Selects "world", 6 to 11. The cut leaves "Hello " with its space, and the paste at
             // the start puts the cursor at 5. Cut and paste count as one change each.
             t.desktop->key(Key::Left, kCtrl | kShift);
             t.desktop->key(Key::Delete, kShift);
             t.desktop->key(Key::Home);
             t.desktop->key(Key::Insert, kShift);
         },
         "worldHello ",
         {5, 5},
         2,
         "world"},
        {"Ctrl+C copies, Ctrl+V pastes at the cursor",
         [](EntryTest& t) {
             t.desktop->key(Key::Character, kCtrl, 'c');
             // Drops the selection. Otherwise the paste would replace the text with itself, and
             // nothing would show that it went in at the cursor. Twice 11 characters make 22,
             // still within the limit of 32.
             t.desktop->key(Key::End);
             t.desktop->key(Key::Character, kCtrl, 'v');
         },
         "Hello worldHello world",
         {22, 22},
         1,
         "Hello world"},
        {"Ctrl+Insert copies, Ctrl+X cuts the same",
         [](EntryTest& t) {
             t.desktop->key(Key::Insert, kCtrl);
             // Copying has left the selection alone, so the cut finds the same text.
             t.desktop->key(Key::Character, kCtrl, 'x');
         },
         "",
         {0, 0},
         1,
         "Hello world"},
        {"pasting stops at the limit",
         [](EntryTest& t) {
             t.desktop->then([&t](HeadlessHost& d) {
                 // With 11 characters in the field, a limit of 15 leaves room for four: "0123"
                 // goes in, and the clipboard keeps all ten digits.
                 WinSendMsg(t.field, EM_SETTEXTLIMIT, MPFROMSHORT(15), nullptr);
                 d.set_clipboard_text("0123456789");
             });
             t.desktop->key(Key::End);
             t.desktop->key(Key::Character, kCtrl, 'v');
         },
         "Hello world0123",
         {15, 15},
         1,
         "0123456789"},
        {"a paste takes the first line, without control characters, in code page 437",
         [](EntryTest& t) {
             // The two UTF-8 pairs become the single bytes 0x94 and 0xE1, the tab is dropped and
             // the line end stops the paste, which makes seven characters. The letter e is written
             // as \x65 here, and the expected literal is split before it, because e is a hex digit
             // and would be read as part of the escape in front.
             t.desktop->then(
                 [](HeadlessHost& d) { d.set_clipboard_text("Gr\xC3\xB6\xC3\x9F\x65\tok\nnext line"); });
             t.desktop->key(Key::Character, kCtrl, 'v');
         },
         "Gr\x94\xE1"
         "eok",
         {7, 7},
         1,
         "Gr\xC3\xB6\xC3\x9F\x65\tok\nnext line"},
        {"Tab away and back selects all again",
         [](EntryTest& t) {
             t.desktop->key(Key::End);
             // The cursor stands at the end without a selection when the focus leaves, so the
             // selection found afterwards comes from the return of the focus.
             t.desktop->then([&t](HeadlessHost&) { WinSetFocus(HWND_DESKTOP, t.other); });
             t.desktop->then([&t](HeadlessHost&) { WinSetFocus(HWND_DESKTOP, t.field); });
         },
         "Hello world",
         {0, 11},
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The focus has to leave the field first: setting it to the window that already has it
        // would be no change, and the text would not be selected afresh.
        WinSetFocus(HWND_DESKTOP, other);
        // Undoes the lower limit that an earlier case may have set. It goes before the text, which
        // is cut to the limit in force.
        WinSendMsg(field, EM_SETTEXTLIMIT, MPFROMSHORT(32), nullptr);
        WinSetWindowText(field, "Hello world");
        desktop->set_clipboard_text("");
        WinSetFocus(HWND_DESKTOP, field);
        // Forgets the notifications caused by the preparation, so that changes() counts those of
        // the script.
        recorder.clear();
        c.script(*this);
        handle_script();
        EXPECT_EQ(text(), c.text);
        EXPECT_EQ(selection(), c.selection);
        EXPECT_EQ(changes(), c.changes);
        EXPECT_EQ(desktop->clipboard_text(), c.clipboard);
    }
}

// The clipboard messages, in fields that may not be changed or not be read.
TEST_F(EntryTest, ClipboardMessagesRespectReadOnlyAndUnreadableFields) {
    // A read-only field refuses whatever would change its text, and an unreadable one whatever
    // would put its text on the clipboard. Cut does both and is refused by either style, while
    // clear and paste still work on an unreadable field. A refused message must leave text and
    // clipboard as they were.
    struct Case {
        ULONG style;
        ULONG msg;
        bool result;
        const char* text;
        const char* clipboard;
    } cases[] = {
        {0, EM_COPY, true, "secret", "secret"},
        {0, EM_CUT, true, "", "secret"},
        {0, EM_CLEAR, true, "", "before"},
        {0, EM_PASTE, true, "before", "before"},
        {ES_READONLY, EM_COPY, true, "secret", "secret"},
        {ES_READONLY, EM_CUT, false, "secret", "before"},
        {ES_READONLY, EM_CLEAR, false, "secret", "before"},
        {ES_READONLY, EM_PASTE, false, "secret", "before"},
        {ES_UNREADABLE, EM_COPY, false, "secret", "before"},
        {ES_UNREADABLE, EM_CUT, false, "secret", "before"},
        {ES_UNREADABLE, EM_CLEAR, true, "", "before"},
        {ES_UNREADABLE, EM_PASTE, true, "before", "before"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.style) + " " + std::to_string(c.msg));
        // A new field for each case, because the style is given at creation and the text may be
        // gone after the message.
        HWND f = WinCreateWindow(frame, WC_ENTRYFIELD, "secret", WS_VISIBLE | c.style, 20, 90, 100, 24, frame,
                                 HWND_TOP, 9, nullptr, nullptr);
        // A known text that differs from the field's, so that a copy can be told from a clipboard
        // left alone.
        desktop->set_clipboard_text("before");
        // Covers all six characters of "secret", so a paste replaces the whole text with "before".
        WinSendMsg(f, EM_SETSEL, MPFROM2SHORT(0, 6), nullptr);
        EXPECT_EQ(LONGFROMMR(WinSendMsg(f, c.msg, nullptr, nullptr)) != 0, c.result);
        EXPECT_EQ(text(f), c.text);
        EXPECT_EQ(desktop->clipboard_text(), c.clipboard);
        WinDestroyWindow(f);
    }
}

// WinSetWindowText cuts a text to the field's limit; typing stops there; a longer text given
// at creation is kept whole.
TEST_F(EntryTest, TextsAreCutToTheLimit) {
    std::string forty(40, 'x');
    // The call succeeds even though 8 of the 40 characters are cut off.
    EXPECT_TRUE(WinSetWindowText(field, forty.c_str()));
    EXPECT_EQ(text(), std::string(32, 'x')) << "the default limit, 32";
    EXPECT_EQ(WinQueryWindowTextLength(field), 32);
    WinSendMsg(field, EM_SETTEXTLIMIT, MPFROMSHORT(5), nullptr);
    WinSetWindowText(field, "abcdefgh");
    EXPECT_EQ(text(), "abcde");
    WinSendMsg(field, EM_SETTEXTLIMIT, MPFROMSHORT(0x7FFF), nullptr);
    // Longer than the limit of 32767 just set, so the cut is tested at the top of the positive
    // 16-bit range too.
    std::string long_text(64000, 'w');
    WinSetWindowText(field, long_text.c_str());
    EXPECT_EQ(text().size(), 0x7FFFu);

    HWND made = WinCreateWindow(frame, WC_ENTRYFIELD, forty.c_str(), WS_VISIBLE, 20, 90, 100, 24, frame,
                                HWND_TOP, 9, nullptr, nullptr);
    EXPECT_EQ(text(made), forty);
    // Scripted keys go to the window with the focus, which is still the first field.
    WinSetFocus(HWND_DESKTOP, made);
    // Without this the typed letter would replace the text that the focus selected, instead of
    // meeting the limit.
    desktop->key(Key::End);
    desktop->text("y");
    handle_script();
    EXPECT_EQ(text(made), forty) << "at its limit";
    WinDestroyWindow(made);
}

// A drag past the field's right edge selects a character more with each move, scrolling, and
// does not jump to the end of a long text.
TEST_F(EntryTest, ADragPastTheEdgeScrollsACharacterAtATime) {
    // The default limit of 32 would cut the 60 characters set next.
    WinSendMsg(field, EM_SETTEXTLIMIT, MPFROMSHORT(64), nullptr);
    WinSetWindowText(field, std::string(60, 'W').c_str());
    desktop->key(Key::Home);
    std::vector<int> ends;
    gfx::Rect where = win::rect_on_desktop(win::window_from_handle(field));
    // 20 pixels beyond the right edge, at half the field's height.
    int y = where.y + where.height / 2, past = where.right() + 20;
    desktop->then([&](HeadlessHost& d) { d.mouse_down(before_char(0).x, y); });
    for (int move = 0; move < 3; ++move) {
        // The loop's counter is captured by value because the step runs after the loop has ended.
        // Each move goes one pixel further, so the pointer really changes place.
        desktop->then([&, move](HeadlessHost& d) { d.mouse_move(past + move, y); });
        // A step of its own, which reads the selection after the move before it and ahead of the
        // next.
        desktop->then([&](HeadlessHost&) { ends.push_back(selection().second); });
    }
    desktop->then([&](HeadlessHost& d) { d.mouse_up(past, y); });
    handle_script();
    ASSERT_EQ(ends.size(), 3u);
    // The first end depends on the font and the width of the field, so it is just bounded. The
    // next two must follow by exactly one each: an end of 20 would call for 21 and 22.
    EXPECT_GT(ends[0], 0);
    EXPECT_LT(ends[0], 60) << "not to the end at once";
    EXPECT_EQ(ends[1], ends[0] + 1);
    EXPECT_EQ(ends[2], ends[0] + 2);
    EXPECT_EQ(selection().first, 0);
}

// ---- Pictures ---------------------------------------------------------------------------------

std::string pictures_dir() {
    const char* dir = std::getenv("TAMSEL_PICTURES_DIR");
    // A variable that is set but empty counts as not set.
    return dir && *dir ? dir : ::testing::TempDir();
}

// Counts the pixels of exactly this colour in the columns from from_x up to, but not including,
// to_x, over the full height. Columns outside the image are left out, so callers may pass a range
// that overshoots.
size_t count(const gfx::Image& image, gfx::Color color, int from_x, int to_x) {
    size_t n = 0;
    for (int y = 0; y < image.height; ++y)
        for (int x = std::max(from_x, 0); x < std::min(to_x, image.width); ++x) n += image.at(x, y) == color;
    return n;
}

// The selected characters are drawn light on the highlight colour while the field has the
// focus, and plain once it has gone.
TEST_F(EntryTest, TheSelectionIsDrawnWhileTheFieldHasTheFocus) {
    std::vector<gfx::Image> shots;
    // Cuts the field out of a picture of the whole desktop, keeps the cut for the checks below and
    // writes it to a file for people to look at. The pixels are appended row by row from the top,
    // the order in which at() finds them.
    auto take = [&](HeadlessHost& d, const char* name) {
        gfx::Image whole = d.snapshot_desktop();
        gfx::Rect r = win::rect_on_desktop(win::window_from_handle(field));
        gfx::Image cut{r.width, r.height, {}};
        for (int y = r.y; y < r.bottom(); ++y)
            for (int x = r.x; x < r.right(); ++x) cut.pixels.push_back(whole.at(x, y));
        shots.push_back(cut);
        std::string error, path = (std::filesystem::path(pictures_dir()) / name).string();
        EXPECT_TRUE(gfx::write_png(path, cut, error)) << error;
        std::printf("picture: %s\n", path.c_str());
    };
    desktop->key(Key::End);
    desktop->key(Key::Left, kCtrl | kShift);  // "world"
    desktop->then([&](HeadlessHost& d) { take(d, "entry_selected.png"); });
    desktop->then([&](HeadlessHost&) { WinSetFocus(HWND_DESKTOP, other); });
    desktop->wait_ms(1);  // drawn by then
    desktop->then([&](HeadlessHost& d) { take(d, "entry_unfocused.png"); });
    handle_script();
    // Stops here if a picture is missing, since the checks below index both.
    ASSERT_EQ(shots.size(), 2u);
    gfx::Rect r = win::rect_on_desktop(win::window_from_handle(field));
    // The columns of "world" within the cut picture, so the field's own left edge is taken off.
    // Characters 6 to 11 are the selected ones.
    int world_from = before_char(6).x - r.x, world_to = before_char(11).x - r.x;
    const gfx::Color highlight = win::color::highlight, light = win::color::highlight_text;
    size_t height = size_t(win::system_font().height());
    // The letters cover part of the highlight, so more than half of the area, the word's width
    // times the font's height, is asked for and not all of it.
    EXPECT_GT(count(shots[0], highlight, world_from, world_to), size_t(world_to - world_from) * height / 2);
    EXPECT_GT(count(shots[0], light, world_from, world_to), 10u) << "the letters, light";
    // One column short of the word, which leaves room for the edge of the highlight.
    EXPECT_EQ(count(shots[0], highlight, 0, world_from - 1), 0u) << "\"Hello \" is not selected";
    EXPECT_EQ(count(shots[1], highlight, 0, r.width), 0u);
}

// Text taken out at the end of a scrolled field brings back what was hidden on the left: no
// room stays empty on the right.
TEST_F(EntryTest, TakingTextOutAtTheEndScrollsBack) {
    // Room for the 60 characters, which would otherwise be cut to 32.
    WinSendMsg(field, EM_SETTEXTLIMIT, MPFROMSHORT(64), nullptr);
    WinSetWindowText(field, std::string(60, 'W').c_str());
    desktop->key(Key::End);
    // Takes ten characters off the end, one by one, so 50 remain and the field has to adjust its
    // scrolling as the text shrinks.
    for (int i = 0; i < 10; ++i) desktop->key(Key::Backspace);
    gfx::Image shown;
    desktop->wait_ms(1);  // drawn by then
    desktop->then([&](HeadlessHost& d) {
        gfx::Image whole = d.snapshot_desktop();
        gfx::Rect r = win::rect_on_desktop(win::window_from_handle(field));
        shown = {r.width, r.height, {}};
        for (int y = r.y; y < r.bottom(); ++y)
            for (int x = r.x; x < r.right(); ++x) shown.pixels.push_back(whole.at(x, y));
    });
    handle_script();
    // Shows that the picture was taken; an empty one would merely count no dark pixels below.
    ASSERT_GT(shown.width, 0);
    size_t dark = 0;
    // Looks at the right quarter of the field, without its outer 4 rows and last 8 columns, so
    // that a border is not taken for text. In a picture 240 wide these are the columns 180 to 231.
    // A pixel counts as dark when its lowest byte is below 0x70.
    for (int y = 4; y < shown.height - 4; ++y)
        for (int x = shown.width * 3 / 4; x < shown.width - 8; ++x) dark += (shown.at(x, y) & 0xFF) < 0x70;
    EXPECT_GT(dark, 20u) << "the right quarter shows text";
}

}  // namespace
