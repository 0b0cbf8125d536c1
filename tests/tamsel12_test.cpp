// TAMSEL12's real entry routine on the headless desktop, with a scripted user, in virtual
// time: how the dialog initialises, what every command sounds like, how the program ends, and
// what it does when a resource is missing.
#include <cstring>

#include "pmwin/core.h"
#include "pmwin/menu_window.h"
#include "pmwin/resources.h"
#include "tamsel12.h"
#include "window_fixture.h"

extern "C++" int tamsel12_main(void);
extern "C++" MRESULT EXPENTRY MenuDialogProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);

namespace pm::test {
namespace {

using win::TraceKind;
using win::TraceRecord;

constexpr const char* kTitle = "Tamsel 12 (Oct 97) For Quarlow!";

bool is_call(const TraceRecord& record, const char* name) {
    return record.kind == TraceKind::Call && record.call && std::strcmp(record.call, name) == 0;
}

// The dialog window: the window that received WM_INITDLG.
HWND dialog_of(const std::vector<TraceRecord>& records) {
    for (const auto& record : records)
        if (record.kind == TraceKind::Sent && record.msg == WM_INITDLG) return record.hwnd;
    return NULLHANDLE;
}

// Runs the program with the script that each test pushes first; once the script has run out,
// the user closes the dialog with the host's close button.
class Tamsel12Test : public ProgramTest {
protected:
    void SetUp() override {
        ProgramTest::SetUp();
        desktop->set_end_of_script(host::EndOfScript::CloseWindow);
    }
    void TearDown() override { res::override_table(nullptr, 0); }
    int run() {
        int result = tamsel12_main();
        records = recorder.records();
        return result;
    }
    // Posts a command to the active window, the dialog, as the menu would deliver it.
    void command(USHORT value) {
        desktop->then([value](HeadlessHost&) {
            WinPostMsg(win::active_window(), WM_COMMAND, MPFROMSHORT(value),
                       MPFROM2SHORT(CMDSRC_MENU, FALSE));
        });
    }
    std::vector<TraceRecord> records_of(HWND hwnd, ULONG msg, TraceKind kind) const {
        std::vector<TraceRecord> found;
        for (const auto& record : records)
            if (record.hwnd == hwnd && record.msg == msg && record.kind == kind) found.push_back(record);
        return found;
    }
    // The calls made from WinDlgBox's return on: the teardown.
    std::vector<std::string> calls_from_dismissal() const {
        std::vector<std::string> calls;
        bool dismissed = false;
        for (const auto& record : records) {
            dismissed = dismissed || is_call(record, "WinDismissDlg");
            if (dismissed && record.kind == TraceKind::Call) calls.push_back(record.call);
        }
        return calls;
    }
    void expect_beeps(size_t count) {
        auto tones = desktop->tones();
        ASSERT_EQ(tones.size(), count);
        for (size_t i = 0; i < tones.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(tones[i], (host::ToneRecord{tones[0].start_us + i * 100'000, 3000, 100}));
        }
    }

    Recorder recorder;
    std::vector<TraceRecord> records;
};

// ---- WM_INITDLG ---------------------------------------------------------------------------

// What WM_INITDLG does: the procedure loads the icon and the menu and hands each message it
// sends, and WM_INITDLG itself, to the default dialog procedure. Depths count from
// WM_INITDLG's; a call counts as its caller's.
const Step kInitDialog[] = {
    sent(WM_INITDLG).at(0),         call("WinLoadPointer", IDR_ICON).at(0),
    sent(WM_SETICON).at(1),         def_dialog(WM_SETICON).at(1),
    returned(WM_SETICON).at(1),     call("WinLoadMenu", IDR_MENU).at(0),
    sent(WM_UPDATEFRAME).at(1),     def_dialog(WM_UPDATEFRAME).at(1),
    returned(WM_UPDATEFRAME).at(1), def_dialog(WM_INITDLG).at(0),
    returned(WM_INITDLG).at(0),
};

// The WM_INITDLG part of the recording: the dialog's own messages of the sequence and the
// program's resource loads, from WM_INITDLG entering the procedure to its return.
std::vector<TraceRecord> initialisation(const std::vector<TraceRecord>& records, HWND dialog) {
    std::vector<TraceRecord> part;
    for (const auto& record : records) {
        bool loads = is_call(record, "WinLoadPointer") || is_call(record, "WinLoadMenu");
        bool ours = record.hwnd == dialog &&
                    (record.msg == WM_INITDLG || record.msg == WM_SETICON || record.msg == WM_UPDATEFRAME) &&
                    (record.kind == TraceKind::Sent || record.kind == TraceKind::DefDialog ||
                     record.kind == TraceKind::Returned);
        if ((loads && !part.empty()) || ours || (record.hwnd == dialog && record.msg == WM_INITDLG))
            part.push_back(record);
        if (record.kind == TraceKind::Returned && record.msg == WM_INITDLG && record.hwnd == dialog) break;
    }
    return part;
}

int depth_of_first(const std::vector<TraceRecord>& part) {
    return part.empty() ? 0 : part.front().depth;
}

TEST_F(Tamsel12Test, InitialisationLoadsIconAndMenuThroughTheDefaultDialogProcedure) {
    EXPECT_EQ(run(), TRUE);
    HWND dialog = dialog_of(records);
    ASSERT_NE(dialog, NULLHANDLE);
    auto part = initialisation(records, dialog);
    EXPECT_TRUE(sequence_matches(part, kInitDialog, depth_of_first(part)));
    ASSERT_EQ(part.size(), std::size(kInitDialog));

    // Each message reaches the default procedure with its four arguments unchanged, and the
    // default's result for WM_INITDLG is what the procedure returns.
    EXPECT_NE(part[2].mp1, nullptr) << "the loaded pointer";
    EXPECT_EQ(part[3].mp1, part[2].mp1);
    EXPECT_EQ(part[3].mp2, nullptr);
    EXPECT_EQ(LONGFROMMP(part[6].mp1), FCF_MENU);
    EXPECT_EQ(part[7].mp1, part[6].mp1);
    EXPECT_EQ(part[9].mp1, part[0].mp1);
    EXPECT_EQ(part[9].mp2, part[0].mp2);
    EXPECT_EQ(part[10].result, MRFROMLONG(FALSE));
}

TEST_F(Tamsel12Test, TheDialogShowsItsTitleAndIcon) {
    std::vector<host::VirtualWindow> shown;
    HPTR icon = NULLHANDLE;
    desktop->then([&](HeadlessHost& d) {
        shown = d.windows();
        icon = HPTR(LONGFROMMR(WinSendMsg(win::active_window(), WM_QUERYICON, nullptr, nullptr)));
    });
    EXPECT_EQ(run(), TRUE);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].title, kTitle);
    EXPECT_TRUE(shown[0].shown_on_desktop());
    EXPECT_NE(icon, NULLHANDLE);
}

// Disabled until the frame gives its icon to a host window that is made after WM_SETICON
// (the dialog's is made when it is shown, after WM_INITDLG).
TEST_F(Tamsel12Test, TheHostWindowCarriesTheIcon) {
    std::vector<host::VirtualWindow> shown;
    desktop->then([&shown](HeadlessHost& d) { shown = d.windows(); });
    EXPECT_EQ(run(), TRUE);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].icon.width, 32);
    EXPECT_EQ(shown[0].icon.height, 32);
}

// ---- Commands -------------------------------------------------------------------------------

TEST_F(Tamsel12Test, EveryCommandBeepsOnceAndGoesNoFurther) {
    const USHORT values[] = {IDM_SUBMENU, IDM_ITEM, DID_OK, DID_CANCEL, 0};
    for (USHORT value : values) command(value);
    desktop->then([](HeadlessHost& d) { EXPECT_EQ(d.windows().size(), 1u) << "the dialog is still open"; });
    EXPECT_EQ(run(), TRUE);
    expect_beeps(std::size(values));

    HWND dialog = dialog_of(records);
    auto returned = records_of(dialog, WM_COMMAND, TraceKind::Returned);
    ASSERT_EQ(returned.size(), std::size(values));
    for (size_t i = 0; i < returned.size(); ++i) {
        EXPECT_EQ(SHORT1FROMMP(returned[i].mp1), values[i]);
        EXPECT_EQ(returned[i].result, MRFROMLONG(TRUE));
    }
    EXPECT_TRUE(records_of(dialog, WM_COMMAND, TraceKind::DefDialog).empty());
}

// The procedure alone, as the platform calls it: the result and the beep, whatever the window.
TEST_F(Tamsel12Test, TheProcedureConsumesCommandsOnAnyWindow) {
    HAB hab = WinInitialize(0);
    HMQ hmq = WinCreateMsgQueue(hab, 0);
    EXPECT_EQ(MenuDialogProc(NULLHANDLE, WM_COMMAND, MPFROMSHORT(200), MPFROM2SHORT(CMDSRC_MENU, FALSE)),
              MRFROMLONG(TRUE));
    expect_beeps(1);
    auto seen = recorder.records();
    EXPECT_TRUE(std::none_of(seen.begin(), seen.end(),
                             [](const TraceRecord& r) { return r.kind == TraceKind::DefDialog; }));
    WinDestroyMsgQueue(hmq);
    WinTerminate(hab);
}

// Enter and Esc reach the dialog as the commands DID_OK and DID_CANCEL, which beep like any
// other; the dialog stays open until it is closed.
TEST_F(Tamsel12Test, EnterAndEscBeepAndTheDialogStaysOpen) {
    desktop->key(Key::Enter);
    desktop->key(Key::Escape);
    desktop->then([](HeadlessHost& d) { EXPECT_EQ(d.windows().size(), 1u); });
    desktop->key(Key::F4, host::ModAlt);
    EXPECT_EQ(run(), TRUE);
    expect_beeps(2);
    auto commands = records_of(dialog_of(records), WM_COMMAND, TraceKind::Returned);
    ASSERT_EQ(commands.size(), 2u);
    EXPECT_EQ(SHORT1FROMMP(commands[0].mp1), DID_OK);
    EXPECT_EQ(SHORT1FROMMP(commands[1].mp1), DID_CANCEL);
}

// ---- Ending -----------------------------------------------------------------------------------

// However the user closes the dialog, it ends without a beep, the dialog window goes, then the
// queue, then the anchor block, and the routine returns TRUE.
TEST_F(Tamsel12Test, ClosingEndsTheDialogThenTearsDown) {
    struct Case {
        const char* name;
        void (*close)(HeadlessHost&);
    };
    const Case cases[] = {
        {"Alt+F4", [](HeadlessHost& d) { d.key(Key::F4, host::ModAlt); }},
        {"host close button", [](HeadlessHost& d) { d.close_window(); }},
        {"system menu Close",
         [](HeadlessHost& d) {
             d.key(Key::Space, host::ModAlt, ' ');
             d.key(Key::Character, 0, 'c');
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        recorder.clear();
        c.close(*desktop);
        desktop->set_end_of_script(host::EndOfScript::KeepWaiting);
        EXPECT_EQ(run(), TRUE);
        EXPECT_TRUE(desktop->tones().empty());
        EXPECT_TRUE(desktop->windows().empty());
        auto calls = calls_from_dismissal();
        EXPECT_EQ(calls, (std::vector<std::string>{"WinDismissDlg", "WinDestroyWindow", "WinDestroyMsgQueue",
                                                   "WinTerminate"}))
            << "the dialog, then the queue, then the anchor block, then nothing";
    }
}

// ---- The menu -------------------------------------------------------------------------------------

// The 31 command items: their pull-down on the bar, their position in it (separators count),
// their place among the items the arrow keys stop at, and, in a cascade, their position there.
struct Choice {
    int bar;
    int position;
    int rank;
    int cascade_position;  // -1: not in a cascade
};
constexpr Choice kChoices[] = {
    {0, 0, 0, -1}, {0, 1, 1, -1},  {0, 3, 2, -1}, {0, 4, 3, -1}, {0, 5, 4, -1}, {0, 6, 5, -1}, {0, 7, 6, -1},
    {0, 9, 7, -1}, {0, 10, 8, -1}, {1, 0, 0, -1}, {1, 1, 1, -1}, {1, 2, 2, -1}, {1, 3, 3, -1}, {2, 0, 0, -1},
    {2, 1, 1, -1}, {2, 2, 2, -1},  {2, 3, 3, -1}, {2, 4, 4, -1}, {2, 5, 5, -1}, {2, 6, 6, -1}, {2, 7, 7, -1},
    {3, 0, 0, 0},  {3, 0, 0, 1},   {3, 0, 0, 2},  {3, 0, 0, 3},  {3, 1, 1, 0},  {3, 1, 1, 1},  {3, 1, 1, 2},
    {3, 1, 1, 3},  {4, 0, 0, -1},  {4, 1, 1, -1},
};
constexpr gfx::Color kHighlight = gfx::rgb(0, 0, 0x80);

std::optional<gfx::Rect> item_rect(HWND menu, size_t index) {
    return win::menu_item_rect_on_desktop(menu, index);
}

void click_item(HeadlessHost& d, HWND menu, size_t index) {
    std::optional<gfx::Rect> rect = item_rect(menu, index);
    ASSERT_TRUE(rect.has_value()) << "no item " << index;
    d.click(rect->x + rect->width / 2, rect->y + rect->height / 2);
}

// An item is highlighted when its left margin, where no text goes, shows the highlight colour.
bool highlighted(HeadlessHost& d, HWND menu, size_t index) {
    std::optional<gfx::Rect> rect = item_rect(menu, index);
    gfx::Image desktop = d.snapshot_desktop();
    return rect && desktop.at(rect->x + 2, rect->y + rect->height / 2) == kHighlight;
}

// Ends menu mode with a click on the dialog below its menu bar. (Esc would do, but one Esc
// too many reaches the dialog, which beeps for it.)
void close_menus(HeadlessHost& d) {
    for (const auto& window : d.windows()) {
        if (window.role != host::WindowRole::TopLevel) continue;
        d.click(window.x + window.width / 2, window.y + window.height - 12);
        return;
    }
}

// Counts the items of the bar and of every pull-down and cascade, opening each in turn.
void count_items(HeadlessHost& d, int* total) {
    d.then([total](HeadlessHost&) {
        *total = int(LONGFROMMR(WinSendMsg(menu_bar(), MM_QUERYITEMCOUNT, nullptr, nullptr)));
    });
    for (int bar = 0; bar < 5; ++bar) {
        d.then([bar](HeadlessHost& d) { click_item(d, menu_bar(), size_t(bar)); });
        d.then([total, bar](HeadlessHost& d) {
            *total += int(LONGFROMMR(WinSendMsg(pull_down(), MM_QUERYITEMCOUNT, nullptr, nullptr)));
            if (bar == 3) {
                for (size_t c = 0; c < 2; ++c) {
                    d.then([c](HeadlessHost& d) { click_item(d, pull_down(), c); });
                    d.then([total](HeadlessHost&) {
                        *total += int(LONGFROMMR(WinSendMsg(cascade(), MM_QUERYITEMCOUNT, nullptr, nullptr)));
                    });
                }
            }
            close_menus(d);
        });
    }
}

TEST_F(Tamsel12Test, EveryCommandItemChosenByMouseBeepsOnceAndOpeningBeepsNever) {
    int items_before = 0, items_after = 0;
    count_items(*desktop, &items_before);
    for (size_t n = 0; n < std::size(kChoices); ++n) {
        const Choice choice = kChoices[n];
        desktop->then([choice, n](HeadlessHost& d) {
            SCOPED_TRACE(n);
            click_item(d, menu_bar(), size_t(choice.bar));
            if (choice.cascade_position >= 0)
                d.then([choice](HeadlessHost& d) { click_item(d, pull_down(), size_t(choice.position)); });
            d.then([choice, n](HeadlessHost& d) {
                SCOPED_TRACE(n);
                EXPECT_EQ(d.tones().size(), n) << "opening a pull-down or a cascade makes no sound";
                if (choice.cascade_position >= 0)
                    click_item(d, cascade(), size_t(choice.cascade_position));
                else
                    click_item(d, pull_down(), size_t(choice.position));
            });
            d.then([n](HeadlessHost& d) { EXPECT_EQ(d.tones().size(), n + 1); });
        });
    }
    count_items(*desktop, &items_after);
    EXPECT_EQ(run(), TRUE);
    expect_beeps(std::size(kChoices));
    EXPECT_EQ(items_before, 40);
    EXPECT_EQ(items_after, 40);
}

TEST_F(Tamsel12Test, EveryCommandItemChosenByKeyboardBeepsOnce) {
    for (size_t n = 0; n < std::size(kChoices); ++n) {
        const Choice choice = kChoices[n];
        desktop->key(Key::F10);
        for (int i = 0; i < choice.bar; ++i) desktop->key(Key::Right);
        desktop->key(Key::Down);
        for (int i = 0; i < choice.rank; ++i) desktop->key(Key::Down);
        if (choice.cascade_position >= 0) {
            desktop->key(Key::Right);
            for (int i = 0; i < choice.cascade_position; ++i) desktop->key(Key::Down);
        }
        desktop->key(Key::Enter);
        desktop->then([n](HeadlessHost& d) {
            SCOPED_TRACE(n);
            EXPECT_EQ(d.tones().size(), n + 1);
        });
    }
    EXPECT_EQ(run(), TRUE);
    expect_beeps(std::size(kChoices));
}

TEST_F(Tamsel12Test, ASeparatorIsNeverHighlightedNorChosen) {
    desktop->then([](HeadlessHost& d) { click_item(d, menu_bar(), 0); });
    for (size_t separator : {2u, 8u}) {
        desktop->then([separator](HeadlessHost& d) {
            std::optional<gfx::Rect> rect = item_rect(pull_down(), separator);
            ASSERT_TRUE(rect.has_value());
            d.mouse_move(rect->x + rect->width / 2, rect->y + rect->height / 2);
            d.then([separator](HeadlessHost& d) {
                EXPECT_FALSE(highlighted(d, pull_down(), separator));
                click_item(d, pull_down(), separator);
            });
            d.then([separator](HeadlessHost& d) {
                EXPECT_NE(pull_down(), NULLHANDLE) << "a click on a separator leaves the pull-down open";
                EXPECT_FALSE(highlighted(d, pull_down(), separator));
            });
        });
    }
    desktop->then([](HeadlessHost& d) { close_menus(d); });
    EXPECT_EQ(run(), TRUE);
    EXPECT_TRUE(desktop->tones().empty());
}

// ---- Missing resources --------------------------------------------------------------------------

// The program's own resources, without those of one type.
std::vector<PmBoundResource> resources_without(uint16_t type) {
    std::vector<PmBoundResource> kept;
    for (uint32_t i = 0; i < pm_bound_resource_count; ++i)
        if (pm_bound_resources[i].type != type) kept.push_back(pm_bound_resources[i]);
    return kept;
}

TEST_F(Tamsel12Test, AMissingPointerOrMenuLeavesTheOtherStepsInPlace) {
    for (uint16_t missing : {uint16_t(RT_POINTER), uint16_t(RT_MENU)}) {
        SCOPED_TRACE(missing == RT_POINTER ? "no pointer" : "no menu");
        SetUp();
        recorder.clear();
        auto table = resources_without(missing);
        res::override_table(table.data(), uint32_t(table.size()));
        EXPECT_EQ(run(), TRUE);
        HWND dialog = dialog_of(records);
        ASSERT_NE(dialog, NULLHANDLE);
        auto part = initialisation(records, dialog);
        EXPECT_TRUE(sequence_matches(part, kInitDialog, depth_of_first(part)));
        if (missing == RT_POINTER && part.size() > 2) {
            EXPECT_EQ(part[2].mp1, nullptr) << "WM_SETICON with no pointer";
        }
    }
}

TEST_F(Tamsel12Test, AMissingDialogTemplateStillTearsDown) {
    auto table = resources_without(RT_DIALOG);
    res::override_table(table.data(), uint32_t(table.size()));
    desktop->set_end_of_script(host::EndOfScript::KeepWaiting);
    EXPECT_EQ(run(), TRUE);
    EXPECT_EQ(dialog_of(records), NULLHANDLE);
    std::vector<std::string> calls;
    for (const auto& record : records)
        if (record.kind == TraceKind::Call) calls.push_back(record.call);
    EXPECT_EQ(calls, (std::vector<std::string>{"WinDestroyMsgQueue", "WinTerminate"}));
    EXPECT_TRUE(desktop->windows().empty());
}

}  // namespace
}  // namespace pm::test
