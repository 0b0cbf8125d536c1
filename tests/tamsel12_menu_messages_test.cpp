// TAMSEL12's menu tells its owner, the dialog, what happens while it is in use, and the
// dialog procedure leaves all of it to WinDefDlgProc unchanged: the real entry routine on the
// headless desktop, with a scripted user, its messages recorded by the trace hook.
#include "pmwin/core.h"
#include "window_fixture.h"

extern "C++" int tamsel12_main(void);

namespace pm::test {
namespace {

using win::TraceKind;
using win::TraceRecord;

constexpr USHORT kSubmenu = 100, kItem = 200;  // IDM_SUBMENU, IDM_ITEM

bool is_notification(ULONG msg) {
    return msg == WM_INITMENU || msg == WM_MENUSELECT || msg == WM_MENUEND;
}

class Tamsel12MenuMessagesTest : public ProgramTest {
protected:
    void SetUp() override {
        ProgramTest::SetUp();
        desktop->set_end_of_script(host::EndOfScript::CloseWindow);
    }
    // The notifications that reached the dialog window's procedure, or its default procedure.
    static std::vector<TraceRecord> told(const std::vector<TraceRecord>& records) {
        HWND dialog = NULLHANDLE;
        return records_where(records, [&dialog](const TraceRecord& record) {
            if (record.kind == TraceKind::Sent && record.msg == WM_INITDLG) dialog = record.hwnd;
            return record.hwnd == dialog && is_notification(record.msg) &&
                   (record.kind == TraceKind::Sent || record.kind == TraceKind::DefDialog);
        });
    }

    Recorder recorder;
};

TEST_F(Tamsel12MenuMessagesTest, TheDialogHearsTheMenuAndLeavesItToTheDefaultDialogProcedure) {
    desktop->key(Key::Character, host::ModAlt, 's');  // "~Separators", "Item ~1" highlighted
    desktop->key(Key::Down);                          // "Item ~2"
    desktop->key(Key::Enter);
    desktop->key(Key::F4, host::ModAlt);
    EXPECT_EQ(tamsel12_main(), TRUE);
    // What the menu sent the dialog, each handed on to the default dialog procedure at once,
    // unchanged.
    const std::pair<ULONG, MPARAM> notifications[] = {
        {WM_INITMENU, MPFROMSHORT(FID_MENU)},        {WM_MENUSELECT, MPFROM2SHORT(kSubmenu, FALSE)},
        {WM_INITMENU, MPFROMSHORT(kSubmenu)},        {WM_MENUSELECT, MPFROM2SHORT(kItem, FALSE)},
        {WM_MENUSELECT, MPFROM2SHORT(kItem, FALSE)}, {WM_MENUSELECT, MPFROM2SHORT(kItem, TRUE)},
        {WM_MENUEND, MPFROMSHORT(kSubmenu)},         {WM_MENUEND, MPFROMSHORT(FID_MENU)},
    };
    std::vector<Step> expected;
    for (const auto& [msg, mp1] : notifications) {
        expected.push_back(sent(msg).with(mp1));
        expected.push_back(def_dialog(msg).with(mp1));
    }
    EXPECT_TRUE(sequence_matches(told(recorder.records()), expected));
    ASSERT_EQ(desktop->tones().size(), 1u) << "the one command beeps once";
    EXPECT_EQ(desktop->tones()[0].frequency_hz, 3000u);
}

}  // namespace
}  // namespace pm::test
