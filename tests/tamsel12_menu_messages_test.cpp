// TAMSEL12's menu tells its owner, the dialog, what happens while it is in use, and the
// dialog procedure leaves all of it to WinDefDlgProc unchanged: the real entry routine on the
// headless desktop, with a scripted user, its messages recorded by the trace hook.
#include <algorithm>

#include "pmwin/core.h"
#include "window_fixture.h"

extern "C++" int tamsel12_main(void);

namespace pm::test {
namespace {

using host::HeadlessHost;
using host::Key;
using win::TraceKind;
using win::TraceRecord;

constexpr USHORT kSubmenu = 100, kItem = 200;  // IDM_SUBMENU, IDM_ITEM

struct Told {
    ULONG msg = 0;
    USHORT id = 0;
    USHORT chosen = 0;
    bool operator==(const Told&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Told& told) {
    const char* name = told.msg == WM_INITMENU ? "WM_INITMENU" : told.msg == WM_MENUSELECT ? "WM_MENUSELECT" : "WM_MENUEND";
    return out << name << "(" << told.id << ", " << told.chosen << ")";
}

bool is_notification(ULONG msg) { return msg == WM_INITMENU || msg == WM_MENUSELECT || msg == WM_MENUEND; }

class Tamsel12MenuMessagesTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto owned = std::make_unique<HeadlessHost>();
        desktop = owned.get();
        desktop->set_end_of_script(host::EndOfScript::CloseWindow);
        desktop->set_stuck_handler([] { ADD_FAILURE() << "TAMSEL12 did not end"; std::exit(3); });
        host::install(std::move(owned));
    }
    // The notifications of `kind` that reached the dialog window, in order.
    std::vector<Told> told(const std::vector<TraceRecord>& records, TraceKind kind) const {
        HWND dialog = NULLHANDLE;
        std::vector<Told> found;
        for (const TraceRecord& record : records) {
            if (record.kind == TraceKind::Sent && record.msg == WM_INITDLG) dialog = record.hwnd;
            if (record.hwnd == dialog && record.kind == kind && is_notification(record.msg))
                found.push_back({record.msg, SHORT1FROMMP(record.mp1),
                                 record.msg == WM_MENUSELECT ? SHORT2FROMMP(record.mp1) : USHORT(0)});
        }
        return found;
    }

    HeadlessHost* desktop = nullptr;
    Recorder recorder;
};

TEST_F(Tamsel12MenuMessagesTest, TheDialogHearsTheMenuAndLeavesItToTheDefaultDialogProcedure) {
    desktop->key(Key::Character, host::ModAlt, 's');  // "~Separators", "Item ~1" highlighted
    desktop->key(Key::Down);                          // "Item ~2"
    desktop->key(Key::Enter);
    desktop->key(Key::F4, host::ModAlt);
    EXPECT_EQ(tamsel12_main(), TRUE);
    std::vector<TraceRecord> records = recorder.records();
    const std::vector<Told> expected = {
        {WM_INITMENU, FID_MENU},        {WM_MENUSELECT, kSubmenu, FALSE}, {WM_INITMENU, kSubmenu},
        {WM_MENUSELECT, kItem, FALSE},  {WM_MENUSELECT, kItem, FALSE},    {WM_MENUSELECT, kItem, TRUE},
        {WM_MENUEND, kSubmenu},         {WM_MENUEND, FID_MENU},
    };
    EXPECT_EQ(told(records, TraceKind::Sent), expected) << "what the menu sent the dialog";
    EXPECT_EQ(told(records, TraceKind::DefDialog), expected) << "what MenuDialogProc handed on, unchanged";
    ASSERT_EQ(desktop->tones().size(), 1u) << "the one command beeps once";
    EXPECT_EQ(desktop->tones()[0].frequency_hz, 3000u);
}

}  // namespace
}  // namespace pm::test
