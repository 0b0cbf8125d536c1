// Dialogs with controls: the About dialog of tests/data/controls/controls.rc, compiled by the
// resource compiler and bound into this test as a program's resources are, driven by a
// scripted user on a fresh headless desktop. What the dialog procedure receives is recorded
// and compared with declared sequences; what is drawn is checked pixel by pixel, and each
// picture is written to the test's temporary directory (or TAMSEL_PICTURES_DIR) to look at.
#include <gtest/gtest.h>
#include <pm.h>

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
namespace win = pm::win;
namespace gfx = pm::gfx;

constexpr ULONG IDD_ABOUT = 100, IDD_ABOUT_USUAL = 101, IDC_ICON = 10, IDC_TEXT = 11, IDC_GROUP = 12,
                IDC_LABEL = 13;
constexpr ULONG IDC_SOUND = 20, IDC_LOUD = 21, IDC_QUIET = 22, IDC_NAME = 30;

// The rows of what the dialog procedure receives from its controls: WM_CONTROL (ID,
// notification code), sent by a check box, a radio button or the entry field, and WM_COMMAND
// (command, source, whether the pointer gave it), posted by a push button or for Esc.
using pm::test::Step;
Step control(ULONG id, USHORT code) {
    return pm::test::sent(WM_CONTROL).with(MPFROM2SHORT(id, code));
}
Step command(ULONG id, USHORT source, BOOL by_pointer) {
    return pm::test::posted(WM_COMMAND).with(MPFROMSHORT(id), MPFROM2SHORT(source, by_pointer));
}

// What the dialog looked like when it ended.
struct Final {
    USHORT sound = 0, loud = 0, quiet = 0;
    std::string name;
    HWND focus = NULLHANDLE;
    ULONG focus_id = 0;
};

struct Dialog {
    Final final;
    HWND hwnd = NULLHANDLE;
    MPARAM initdlg_mp1 = nullptr;
    ULONG initdlg_focus_id = 0;  // the ID of the control mp1 named, while it was there
    std::function<void(HWND, ULONG, MPARAM, MPARAM)> also;
};
Dialog* dialog = nullptr;

MRESULT EXPENTRY AboutDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    dialog->hwnd = hwnd;
    if (dialog->also) dialog->also(hwnd, msg, mp1, mp2);
    switch (msg) {
        case WM_INITDLG:
            dialog->initdlg_mp1 = mp1;
            dialog->initdlg_focus_id = WinQueryWindowUShort(HWNDFROMMP(mp1), QWS_ID);
            break;
        case WM_COMMAND: {
            Final& f = dialog->final;
            f.sound = WinQueryButtonCheckstate(hwnd, IDC_SOUND);
            f.loud = WinQueryButtonCheckstate(hwnd, IDC_LOUD);
            f.quiet = WinQueryButtonCheckstate(hwnd, IDC_QUIET);
            char text[64];
            WinQueryDlgItemText(hwnd, IDC_NAME, sizeof text, text);
            f.name = text;
            f.focus = WinQueryFocus(HWND_DESKTOP);
            f.focus_id = 0;
            for (ULONG id : {IDC_SOUND, IDC_LOUD, IDC_QUIET, IDC_NAME, ULONG(DID_OK), ULONG(DID_CANCEL)})
                if (WinWindowFromID(hwnd, id) == f.focus) f.focus_id = id;
            break;
        }
    }
    return WinDefDlgProc(hwnd, msg, mp1, mp2);
}

class ControlsTest : public pm::test::WindowTest {
public:
    void SetUp() override {
        WindowTest::SetUp();
        fail_when_stuck("the dialog");
        dialog = &about;
    }
    void TearDown() override {
        WindowTest::TearDown();
        dialog = nullptr;
    }
    // What the controls told the dialog window `hwnd`, in order.
    std::vector<pm::win::TraceRecord> received(HWND hwnd) {
        return pm::test::records_where(recorder.records(), [hwnd](const pm::win::TraceRecord& r) {
            return r.hwnd == hwnd && (r.msg == WM_CONTROL || r.msg == WM_COMMAND) &&
                   (r.kind == pm::win::TraceKind::Sent || r.kind == pm::win::TraceKind::Posted);
        });
    }
    ULONG run(HWND owner = HWND_DESKTOP, ULONG template_id = IDD_ABOUT) {
        return WinDlgBox(HWND_DESKTOP, owner, AboutDlgProc, NULLHANDLE, template_id, nullptr);
    }
    // A click in the middle of a control of the running dialog, where it is when the step comes.
    void click_control(ULONG id) {
        desktop->then([id](HeadlessHost& d) {
            win::Window* control = win::window_from_handle(WinWindowFromID(dialog->hwnd, id));
            ASSERT_NE(control, nullptr) << id;
            gfx::Rect where = win::rect_on_desktop(control);
            d.click(where.x + where.width / 2, where.y + where.height / 2);
        });
    }

    Dialog about;
    pm::test::Recorder recorder;
};

constexpr USHORT kPush = CMDSRC_PUSHBUTTON, kAccel = CMDSRC_ACCELERATOR;
constexpr BOOL kByKey = FALSE, kByPointer = TRUE;

TEST_F(ControlsTest, TheTemplatesControlsAreMadeWhereTheTemplatePutsThem) {
    struct Seen {
        ULONG id;
        std::string text;
        SWP position;
    };
    std::vector<Seen> seen;
    about.also = [&](HWND hwnd, ULONG msg, MPARAM, MPARAM) {
        if (msg != WM_INITDLG) return;
        for (ULONG id : {IDC_ICON, IDC_TEXT, IDC_GROUP, IDC_LABEL, IDC_SOUND, IDC_LOUD, IDC_QUIET, IDC_NAME,
                         ULONG(DID_OK), ULONG(DID_CANCEL)}) {
            Seen s{id, "", {}};
            char text[80] = "";
            WinQueryWindowText(WinWindowFromID(hwnd, id), sizeof text, text);
            s.text = text;
            EXPECT_TRUE(WinQueryWindowPos(WinWindowFromID(hwnd, id), &s.position)) << id;
            EXPECT_EQ(WinQueryWindow(WinWindowFromID(hwnd, id), QW_OWNER), hwnd) << id;
            seen.push_back(s);
        }
        WinDismissDlg(hwnd, 3);
    };
    EXPECT_EQ(run(), 3u);
    const gfx::Font& font = win::system_font();
    int unit_x = font.average_char_width(), unit_y = font.height();
    ASSERT_EQ(seen.size(), 10u);
    EXPECT_EQ(seen[4].text, "~Sound");
    EXPECT_EQ(seen[8].text, "OK");
    EXPECT_EQ(seen[0].text, "#1");
    // OK at (8, 6), 50 x 14 dialog units from the dialog's lower-left corner.
    EXPECT_EQ(seen[8].position.x, 8 * unit_x / 4);
    EXPECT_EQ(seen[8].position.y, 6 * unit_y / 8);
    EXPECT_EQ(seen[8].position.cx, 50 * unit_x / 4);
    EXPECT_EQ(seen[8].position.cy, 14 * unit_y / 8);
    EXPECT_EQ(about.initdlg_focus_id, IDC_SOUND) << "WM_INITDLG names the first control with a tab stop";
}

// How a script left the dialog: its result, the check states and the entry field's text.
struct Ending {
    ULONG result;
    USHORT sound, loud, quiet;
    std::string name_typed;
};

// Each script from the dialog's opening (focus on the check box, the first tab stop) to its
// end: what the dialog procedure received, in order, and how the controls were left. The same
// dialog written with the usual control statements behaves the same.
TEST_F(ControlsTest, KeyboardAndMouseGiveTheseMessagesInThisOrder) {
    struct Case {
        const char* name;
        std::function<void(ControlsTest&)> script;
        std::vector<Step> expected;
        Ending ending;
    };
    const Case cases[] = {
        {"Enter presses the default push button",
         [](ControlsTest& t) { t.desktop->key(Key::Enter); },
         {command(DID_OK, kPush, kByKey)},
         {DID_OK, 0, 0, 0, ""}},
        {"Esc cancels",
         [](ControlsTest& t) { t.desktop->key(Key::Escape); },
         {command(DID_CANCEL, kAccel, kByKey)},
         {DID_CANCEL, 0, 0, 0, ""}},
        {"a click on Cancel",
         [](ControlsTest& t) { t.click_control(DID_CANCEL); },
         {command(DID_CANCEL, kPush, kByPointer)},
         {DID_CANCEL, 0, 0, 0, ""}},
        {"clicks on the check box and a radio button, then OK",
         [](ControlsTest& t) {
             t.click_control(IDC_SOUND);
             t.click_control(IDC_QUIET);
             t.click_control(IDC_LOUD);
             t.click_control(DID_OK);
         },
         {control(IDC_SOUND, BN_CLICKED), control(IDC_QUIET, BN_CLICKED), control(IDC_LOUD, BN_CLICKED),
          command(DID_OK, kPush, kByPointer)},
         {DID_OK, 1, 1, 0, ""}},
        {"space, Tab into the radio group, Down, Tab to the entry field, typing, Tab to Cancel, Enter",
         [](ControlsTest& t) {
             HeadlessHost& d = *t.desktop;
             d.key(Key::Space);
             d.key(Key::Tab);   // Loud: the group is entered at its first button, none being checked
             d.key(Key::Down);  // Quiet, chosen as the focus reaches it
             d.key(Key::Tab);   // the entry field (the label takes no focus)
             d.text("Ann");
             d.key(Key::Backspace);
             d.key(Key::Tab);  // OK
             d.key(Key::Tab);  // Cancel: now the push button Enter presses
             d.key(Key::Enter);
         },
         {control(IDC_SOUND, BN_CLICKED), control(IDC_QUIET, BN_CLICKED), control(IDC_NAME, EN_SETFOCUS),
          control(IDC_NAME, EN_CHANGE), control(IDC_NAME, EN_CHANGE), control(IDC_NAME, EN_CHANGE),
          control(IDC_NAME, EN_CHANGE), control(IDC_NAME, EN_KILLFOCUS), command(DID_CANCEL, kPush, kByKey)},
         {DID_CANCEL, 1, 0, 1, "An"}},
        {"mnemonics: Alt+Q, a plain S, Alt+N to the entry field's label, where letters are typed",
         [](ControlsTest& t) {
             HeadlessHost& d = *t.desktop;
             d.key(Key::Character, pm::host::ModAlt, 'q');
             d.key(Key::Character, 0, 's');
             d.key(Key::Character, pm::host::ModAlt, 'n');
             d.text("s");
             d.key(Key::Enter);
         },
         {control(IDC_QUIET, BN_CLICKED), control(IDC_SOUND, BN_CLICKED), control(IDC_NAME, EN_SETFOCUS),
          control(IDC_NAME, EN_CHANGE), command(DID_OK, kPush, kByKey)},
         {DID_OK, 1, 0, 1, "s"}},
        {"Shift+Tab goes backwards round to Cancel; arrows in a one-control group stay",
         [](ControlsTest& t) {
             HeadlessHost& d = *t.desktop;
             d.key(Key::Down);  // the check box is alone in its group
             d.key(Key::Tab, pm::host::ModShift);
             d.key(Key::Space);
         },
         {command(DID_CANCEL, kPush, kByKey)},
         {DID_CANCEL, 0, 0, 0, ""}},
    };
    for (ULONG template_id : {IDD_ABOUT, IDD_ABOUT_USUAL})
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name + std::string(template_id == IDD_ABOUT ? "" : " (usual statements)"));
            Dialog fresh;
            dialog = &fresh;
            recorder.clear();
            c.script(*this);
            EXPECT_EQ(run(HWND_DESKTOP, template_id), c.ending.result);
            EXPECT_TRUE(pm::test::sequence_matches(received(fresh.hwnd), c.expected));
            EXPECT_EQ(fresh.final.sound, c.ending.sound);
            EXPECT_EQ(fresh.final.loud, c.ending.loud);
            EXPECT_EQ(fresh.final.quiet, c.ending.quiet);
            EXPECT_EQ(fresh.final.name, c.ending.name_typed);
            EXPECT_FALSE(WinIsWindow(hab, fresh.hwnd));
        }
}

TEST_F(ControlsTest, ButtonMessagesSetAndReportTheirState) {
    about.also = [](HWND hwnd, ULONG msg, MPARAM, MPARAM) {
        if (msg != WM_INITDLG) return;
        EXPECT_EQ(WinCheckButton(hwnd, IDC_QUIET, 1), 0);
        EXPECT_EQ(WinQueryButtonCheckstate(hwnd, IDC_QUIET), 1);
        EXPECT_EQ(SHORT1FROMMR(WinSendDlgItemMsg(hwnd, IDC_LOUD, BM_QUERYCHECKINDEX, nullptr, nullptr)), 1)
            << "Quiet is the second radio button of the group";
        WinSendDlgItemMsg(hwnd, IDC_LOUD, BM_CLICK, nullptr, nullptr);
        EXPECT_EQ(WinQueryButtonCheckstate(hwnd, IDC_QUIET), 0) << "an auto radio button unchecks its group";
        EXPECT_EQ(WinQueryButtonCheckstate(hwnd, IDC_LOUD), 1);
        EXPECT_EQ(WinCheckButton(hwnd, IDC_SOUND, 2), 0) << "a check box has no third state";
        EXPECT_EQ(WinQueryButtonCheckstate(hwnd, IDC_SOUND), 1);
        EXPECT_TRUE(WinSetDlgItemText(hwnd, IDC_NAME, "Quarlow"));
        char text[16];
        EXPECT_EQ(WinQueryDlgItemText(hwnd, IDC_NAME, sizeof text, text), 7u);
        EXPECT_STREQ(text, "Quarlow");
        EXPECT_EQ(WinQueryDlgItemText(hwnd, 999, sizeof text, text), 0u);
        EXPECT_STREQ(text, "");
        EXPECT_FALSE(WinSetDlgItemText(hwnd, 999, "x"));
        EXPECT_EQ(WinSendDlgItemMsg(hwnd, 999, BM_QUERYCHECK, nullptr, nullptr), nullptr);
        // Controls are ordinary windows too, made by WinCreateWindow.
        for (PCSZ control_class : {WC_BUTTON, WC_STATIC, WC_ENTRYFIELD}) {
            HWND made = WinCreateWindow(hwnd, control_class, "x", WS_VISIBLE, 0, 0, 10, 10, hwnd, HWND_TOP,
                                        77, nullptr, nullptr);
            EXPECT_NE(made, NULLHANDLE);
            WinDestroyWindow(made);
        }
        WinDismissDlg(hwnd, DID_OK);
    };
    EXPECT_EQ(run(), ULONG(DID_OK));
    EXPECT_TRUE(pm::test::sequence_matches(received(about.hwnd),
                                           {control(IDC_LOUD, BN_CLICKED), control(IDC_NAME, EN_CHANGE)}));
}

TEST_F(ControlsTest, ADisabledControlTakesNoClickNoFocusAndNoMnemonic) {
    about.also = [](HWND hwnd, ULONG msg, MPARAM, MPARAM) {
        if (msg == WM_INITDLG) {
            EXPECT_TRUE(WinEnableControl(hwnd, IDC_QUIET, FALSE));
            EXPECT_FALSE(WinIsWindowEnabled(WinWindowFromID(hwnd, IDC_QUIET)));
            EXPECT_TRUE(WinIsWindowEnabled(WinWindowFromID(hwnd, IDC_LOUD)));
        }
    };
    click_control(IDC_QUIET);
    desktop->key(Key::Character, pm::host::ModAlt, 'q');
    desktop->key(Key::Tab);
    desktop->key(Key::Down);  // Loud to Quiet is skipped: back to Loud itself, which stays unchosen
    desktop->key(Key::Enter);
    EXPECT_EQ(run(), ULONG(DID_OK));
    EXPECT_TRUE(pm::test::sequence_matches(received(about.hwnd), {command(DID_OK, kPush, kByKey)}));
    EXPECT_EQ(about.final.quiet, 0);
    EXPECT_EQ(about.final.focus_id, IDC_LOUD);
}

// ---- Pictures ---------------------------------------------------------------------------------

std::string pictures_dir() {
    const char* dir = std::getenv("TAMSEL_PICTURES_DIR");
    return dir && *dir ? dir : ::testing::TempDir();
}

// The control's pixels as the desktop shows them.
gfx::Image control_picture(HeadlessHost& desktop, HWND dialog_window, ULONG id) {
    gfx::Image whole = desktop.snapshot_desktop();
    gfx::Rect r = win::rect_on_desktop(win::window_from_handle(WinWindowFromID(dialog_window, id)));
    gfx::Image cut{r.width, r.height, {}};
    for (int y = r.y; y < r.bottom(); ++y)
        for (int x = r.x; x < r.right(); ++x) cut.pixels.push_back(whole.at(x, y));
    return cut;
}

size_t count(const gfx::Image& image, gfx::Color color, gfx::Rect area) {
    size_t n = 0;
    for (int y = area.y; y < area.bottom(); ++y)
        for (int x = area.x; x < area.right(); ++x) n += image.at(x, y) == color;
    return n;
}

// Pixels of text: dark, as the anti-aliased glyphs' cores are.
size_t inked(const gfx::Image& image, gfx::Rect area) {
    size_t n = 0;
    for (int y = area.y; y < area.bottom(); ++y)
        for (int x = area.x; x < area.right(); ++x) {
            gfx::Color c = image.at(x, y);
            n += ((c >> 16) & 0xFF) < 0x70 && ((c >> 8) & 0xFF) < 0x70 && (c & 0xFF) < 0x70;
        }
    return n;
}

gfx::Rect whole(const gfx::Image& image) {
    return {0, 0, image.width, image.height};
}

TEST_F(ControlsTest, PicturesShowChecksTheDefaultButtonAndTheFocus) {
    struct Shot {
        gfx::Image sound, quiet, loud, ok, cancel, name, icon, text;
    };
    std::vector<Shot> shots;
    auto take = [&](HeadlessHost& d, const char* file) {
        HWND h = dialog->hwnd;
        shots.push_back({control_picture(d, h, IDC_SOUND), control_picture(d, h, IDC_QUIET),
                         control_picture(d, h, IDC_LOUD), control_picture(d, h, DID_OK),
                         control_picture(d, h, DID_CANCEL), control_picture(d, h, IDC_NAME),
                         control_picture(d, h, IDC_ICON), control_picture(d, h, IDC_TEXT)});
        std::string error;
        std::string path = (std::filesystem::path(pictures_dir()) / file).string();
        EXPECT_TRUE(d.write_snapshot(path, error)) << error;
        std::printf("picture: %s\n", path.c_str());
    };
    desktop->wait_ms(1);  // drawn by then
    desktop->then([&](HeadlessHost& d) { take(d, "controls_opened.png"); });
    click_control(IDC_SOUND);
    click_control(IDC_QUIET);
    desktop->key(Key::Tab);
    desktop->text("Quarlow");
    desktop->key(Key::Tab);
    desktop->key(Key::Tab);  // Cancel has the focus, and with it the default
    desktop->then([&](HeadlessHost& d) { take(d, "controls_chosen.png"); });
    desktop->key(Key::Escape);
    EXPECT_EQ(run(), ULONG(DID_CANCEL));
    ASSERT_EQ(shots.size(), 2u);
    const Shot& opened = shots[0];
    const Shot& chosen = shots[1];
    const gfx::Color black = win::color::dark, white = win::color::window, grey = win::color::face;

    // The check box: its box is white; checked, a black tick fills part of it.
    int box = 13 * win::pixel_scale();
    gfx::Rect box_area{0, (opened.sound.height - box) / 2, box, box};
    gfx::Rect inside = box_area.inset(3 * win::pixel_scale());
    EXPECT_EQ(count(opened.sound, black, inside), 0u);
    EXPECT_GT(count(opened.sound, white, inside), size_t(inside.width * inside.height / 2));
    EXPECT_GT(count(chosen.sound, black, inside), size_t(inside.width * inside.height / 6));
    // The chosen radio button has its dot, the other none.
    gfx::Rect centre{box / 2 - 1, (opened.quiet.height) / 2 - 1, 3, 3};
    EXPECT_EQ(count(opened.quiet, black, centre), 0u);
    EXPECT_EQ(count(chosen.quiet, black, centre), 9u);
    EXPECT_EQ(count(chosen.loud, black, centre), 0u);
    // The default push button has a border two pixels wide; once Cancel has the focus, it has.
    auto border_width = [&](const gfx::Image& button) {
        int y = button.height / 2, width = 0;
        while (width < button.width && button.at(width, y) == black) ++width;
        return width;
    };
    int s = win::pixel_scale();
    EXPECT_EQ(border_width(opened.ok), 2 * s);
    EXPECT_EQ(border_width(opened.cancel), s);
    EXPECT_EQ(border_width(chosen.ok), s);
    EXPECT_EQ(border_width(chosen.cancel), 2 * s);
    // The focus is shown: a dotted frame round the check box's text at first, none later.
    gfx::Rect label{box + 2 * s, 0, opened.sound.width - box - 2 * s, opened.sound.height};
    EXPECT_GT(count(opened.sound, black, label), count(chosen.sound, black, label));
    // The entry field holds the typed text in black on white; the icon and text are drawn.
    EXPECT_GT(inked(chosen.name, whole(chosen.name).inset(3 * s)),
              inked(opened.name, whole(opened.name).inset(3 * s)) + 40);
    EXPECT_GT(count(opened.icon, gfx::rgb(0x00, 0x00, 0xFF), whole(opened.icon)), 50u) << "the blue tick";
    EXPECT_GT(inked(opened.text, whole(opened.text)), 150u);
    EXPECT_EQ(opened.text.at(0, opened.text.height - 1), grey);
}

// ---- What programmers expect of a dialog --------------------------------------------------

// "OK greyed until the input is valid": Enter leaves a greyed default button alone; and a
// dialog kept with WinLoadDlg runs again, waiting for the user the second time too.
TEST_F(ControlsTest, EnterLeavesAGreyedDefaultButtonAloneAndAKeptDialogRunsAgain) {
    HWND hwnd = WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, AboutDlgProc, NULLHANDLE, IDD_ABOUT, nullptr);
    ASSERT_NE(hwnd, NULLHANDLE);
    WinEnableControl(hwnd, DID_OK, FALSE);
    desktop->key(Key::Enter);
    desktop->then([hwnd](HeadlessHost&) { WinEnableControl(hwnd, DID_OK, TRUE); });
    desktop->key(Key::Enter);
    EXPECT_EQ(WinProcessDlg(hwnd), ULONG(DID_OK));
    auto commands = received(hwnd);
    ASSERT_EQ(commands.size(), 1u) << "the first Enter sent no command";
    EXPECT_EQ(SHORT1FROMMP(commands[0].mp1), DID_OK);

    desktop->wait_ms(10);
    desktop->key(Key::Escape);
    EXPECT_EQ(WinProcessDlg(hwnd), ULONG(DID_CANCEL)) << "the second run waits for its own answer";
    EXPECT_TRUE(WinDestroyWindow(hwnd));
}

// While its modal dialog runs, the owner takes no input, but its controls are not drawn greyed.
TEST_F(ControlsTest, TheOwnersControlsKeepTheirLookWhileItsDialogRuns) {
    ULONG flags = FCF_TITLEBAR | FCF_BORDER;
    HWND frame = WinCreateStdWindow(HWND_DESKTOP, 0, &flags, nullptr, "Owner", 0, NULLHANDLE, 0, nullptr);
    WinSetWindowPos(frame, HWND_TOP, 700, 0, 300, 150, SWP_MOVE | SWP_SIZE | SWP_SHOW | SWP_ACTIVATE);
    HWND label = WinCreateWindow(frame, WC_STATIC, "A label", WS_VISIBLE | SS_TEXT, 10, 10, 120, 24, frame,
                                 HWND_TOP, 5, nullptr, nullptr);
    ASSERT_NE(label, NULLHANDLE);
    auto label_pixels = [&] {
        WinUpdateWindow(frame);
        win::Window* window = win::window_from_handle(frame);
        gfx::Image all = desktop->snapshot(window->surface->host_window);
        gfx::Rect r = win::rect_in_top_level(win::window_from_handle(label));
        std::vector<gfx::Color> cut;
        for (int y = r.y; y < r.bottom(); ++y)
            for (int x = r.x; x < r.right(); ++x) cut.push_back(all.at(x, y));
        return cut;
    };
    std::vector<gfx::Color> before = label_pixels(), during;
    bool owner_enabled = true;
    desktop->then([&](HeadlessHost& d) {
        owner_enabled = WinIsWindowEnabled(frame);
        WinInvalidateRect(frame, nullptr, TRUE);
        during = label_pixels();
        d.key(Key::Escape);
    });
    EXPECT_EQ(run(frame), ULONG(DID_CANCEL));
    EXPECT_FALSE(owner_enabled);
    EXPECT_EQ(during, before);
}

// FCF_ICON gives the frame the pointer of its resource ID as its icon; a program without one
// still gets its frame.
TEST_F(ControlsTest, AFramesIconComesFromItsResources) {
    ULONG flags = FCF_TITLEBAR | FCF_SYSMENU | FCF_ICON;
    HWND with_icon = WinCreateStdWindow(HWND_DESKTOP, 0, &flags, nullptr, "Icon", 0, NULLHANDLE, 1, nullptr);
    ASSERT_NE(with_icon, NULLHANDLE);
    EXPECT_NE(WinSendMsg(with_icon, WM_QUERYICON, nullptr, nullptr), nullptr);
    flags = FCF_TITLEBAR | FCF_SYSMENU | FCF_ICON;
    HWND without = WinCreateStdWindow(HWND_DESKTOP, 0, &flags, nullptr, "None", 0, NULLHANDLE, 99, nullptr);
    ASSERT_NE(without, NULLHANDLE);
    EXPECT_EQ(WinSendMsg(without, WM_QUERYICON, nullptr, nullptr), nullptr);
}

// An icon written without a size (ICON 1, -1, x, y, 0, 0) takes its pointer's, standing on the
// place the template gave its lower-left corner.
TEST_F(ControlsTest, AnIconWithoutASizeTakesItsPointers) {
    ULONG flags = FCF_TITLEBAR;
    HWND frame = WinCreateStdWindow(HWND_DESKTOP, WS_VISIBLE, &flags, nullptr, "Icons", 0, NULLHANDLE, 0,
                                    nullptr);
    HWND icon = WinCreateWindow(frame, WC_STATIC, "#1", WS_VISIBLE | SS_ICON, 10, 20, 0, 0, frame, HWND_TOP,
                                5, nullptr, nullptr);
    SWP swp{};
    ASSERT_TRUE(WinQueryWindowPos(icon, &swp));
    int s = win::pixel_scale();
    EXPECT_EQ(swp.cx, 32 * s);
    EXPECT_EQ(swp.cy, 32 * s);
    EXPECT_EQ(swp.x, 10);
    EXPECT_EQ(swp.y, 20);
    HWND sized = WinCreateWindow(frame, WC_STATIC, "#1", WS_VISIBLE | SS_ICON, 50, 20, 22, 22, frame,
                                 HWND_TOP, 6, nullptr, nullptr);
    ASSERT_TRUE(WinQueryWindowPos(sized, &swp));
    EXPECT_EQ(swp.cx, 22) << "a size written is kept";
    WinDestroyWindow(frame);
}

}  // namespace

// A static text broken into lines measures its words as it draws them: with DT_MNEMONIC the
// tilde marks a letter and takes no room; without it, it is drawn, and counts. "x~y z" at the
// width that it takes with the tilde taken out: one line as a mnemonic text, two otherwise.
TEST_F(ControlsTest, AWrappedStaticTextMeasuresItsTildesAsItDrawsThem) {
    ULONG flags = FCF_TITLEBAR | FCF_BORDER;
    HWND frame = WinCreateStdWindow(HWND_DESKTOP, 0, &flags, nullptr, "Lines", 0, NULLHANDLE, 0, nullptr);
    WinSetWindowPos(frame, HWND_TOP, 0, 0, 300, 150, SWP_MOVE | SWP_SIZE | SWP_SHOW);
    const gfx::Font& font = win::system_font();
    const int width = gfx::measure_mnemonic_text(font, "x~y z");
    ASSERT_LT(width, font.measure("x~y z"));
    struct Case {
        ULONG style;
        bool second_line;
    };
    for (Case c : {Case{DT_MNEMONIC, false}, Case{0, true}}) {
        HWND label = WinCreateWindow(frame, WC_STATIC, "x~y z", WS_VISIBLE | SS_TEXT | DT_WORDBREAK | c.style,
                                     10, 10, width, 3 * font.height(), frame, HWND_TOP, 5, nullptr, nullptr);
        ASSERT_NE(label, NULLHANDLE);
        WinUpdateWindow(frame);
        gfx::Image all = desktop->snapshot(win::window_from_handle(frame)->surface->host_window);
        gfx::Rect r = win::rect_in_top_level(win::window_from_handle(label));
        gfx::Image cut{r.width, r.height, {}};
        for (int y = r.y; y < r.bottom(); ++y)
            for (int x = r.x; x < r.right(); ++x) cut.pixels.push_back(all.at(x, y));
        gfx::Rect second{0, font.height(), r.width, font.height()};
        EXPECT_EQ(inked(cut, second) > 0, c.second_line) << "style " << c.style;
        WinDestroyWindow(label);
    }
}
