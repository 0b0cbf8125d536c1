// Accelerator tables and string tables, from the resource script to what the program gets: a
// script compiled by the resource compiler and bound as a program's resources, a frame made with
// FCF_ACCELTABLE, and a scripted user's keys. What the frame's client receives is recorded and
// compared with declared sequences.
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "compiler.h"
#include "menu_fixture.h"

namespace pm::test {
namespace {

using win::TraceRecord;

// Compiles one script, binds the result to the frame that AccelTest opens, and plays scripted keys
// against a client that runs ClientProc. Keys and in-between steps are queued with letter, key and
// then; they are handled when run or handle_keys pumps the message queue. The recorder logs the
// traffic, received() filters it down to what the client got, and sequence_matches compares that
// with a list of Steps. Other tests call the accelerator and string functions directly and check
// return values and error codes.
constexpr USHORT kNew = 101, kSave = 102, kOpen = 103, kFind = 104, kWhat = 105, kHelp = 106, kQuit = 107,
                 kLoneAlt = 108;

// The entries name keys in different ways: a quoted character, a caret for Ctrl, and virtual keys
// with and without modifiers. Command 102 belongs both to F2 and to a disabled menu item, which
// the F2 case depends on. A bundle holds sixteen consecutive string IDs, so 1 and 2 share the
// bundle of 0 to 15 and 17 falls in that of 16 to 31.
const char* const kScript = R"(#include <pm.h>
MENU 1 BEGIN
    SUBMENU "~File", 10 BEGIN
        MENUITEM "~New\tCtrl+N", 101
        MENUITEM "~Save\tF2", 102, MIS_TEXT, MIA_DISABLED
    END
END
ACCELTABLE 1 BEGIN
    "n", 101, CONTROL
    "^O", 103
    VK_F2, 102, VIRTUALKEY
    VK_F3, 104, VIRTUALKEY, SHIFT
    "?", 105
    VK_F1, 106, VIRTUALKEY, HELP
    "q", SC_CLOSE, ALT, SYSCOMMAND
    VK_ALT, 108, VIRTUALKEY, LONEKEY
END
ACCELTABLE 2 BEGIN
    "x", 107, CONTROL
END
STRINGTABLE BEGIN
    1, "Untitled"
    2 "Save changes?"
    17, "In the second bundle"
END
)";

// The table entries point into the data of the compiled resources, so those are kept in a static
// vector that outlives the call. A failed compilation is reported through the expectation and
// gives an empty table. A second call would replace the kept resources under the pointers handed
// out before, which is why resources() calls this once.
std::vector<PmBoundResource> compile_resources() {
    static std::vector<rc::Resource> kept;
    rc::CompileOptions options;
    options.include_paths = {TAMSEL_SOURCE_DIR "/platform/include"};
    rc::Error error;
    auto compiled = rc::compile(kScript, "accel.rc", options, error);
    EXPECT_TRUE(compiled) << error.to_string();
    // The move comes before the loop below takes any pointer, so the addresses are those of the
    // kept data.
    if (compiled) kept = std::move(compiled->resources);
    std::vector<PmBoundResource> table;
    for (const rc::Resource& resource : kept)
        table.push_back({resource.type, resource.id, resource.memory_flags, 0, resource.data.data(),
                         uint32_t(resource.data.size())});
    return table;
}
// The static is filled on the first call; later fixtures share the same table without compiling
// again.
const std::vector<PmBoundResource>& resources() {
    static const std::vector<PmBoundResource> table = compile_resources();
    return table;
}

// Commands and help stop here without default processing; other messages, keys included, go on to
// the default procedure.
MRESULT EXPENTRY ClientProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    if (msg == WM_COMMAND || msg == WM_HELP) return nullptr;  // taken, and nothing more
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

class AccelTest : public MenuFrameTest {
public:
    AccelTest() : MenuFrameTest(resources(), ClientProc) {}

    // What reached the client: commands, help and the keys pressed down.
    std::vector<TraceRecord> received() {
        // A lambda's capture list cannot name a member, so the handle is copied to a local first.
        HWND to = client;
        // Records of a call's return are dropped, or one message would count twice. Keys count
        // when dispatched and without KC_KEYUP, so a full keystroke yields one record. Commands
        // and help are kept however they arrived, which lets the Step check that they were sent.
        return records_where(recorder.records(), [to](const TraceRecord& r) {
            if (r.hwnd != to || r.kind == pm::win::TraceKind::Returned) return false;
            if (r.msg == WM_CHAR)
                return !(SHORT1FROMMP(r.mp1) & KC_KEYUP) && r.kind == pm::win::TraceKind::Dispatched;
            return r.msg == WM_COMMAND || r.msg == WM_HELP;
        });
    }

    // Runs the loop until the keys scripted so far have been handled; the frame stays.
    void handle_keys() {
        // WM_QUIT is posted by a scripted step queued behind the keys, so WinGetMsg returns FALSE
        // only after they have been taken. The frame is not closed to end the loop, and the caller
        // can still examine or destroy it.
        HMQ queue = hmq;
        then([queue] { WinPostQueueMsg(queue, WM_QUIT, nullptr, nullptr); });
        QMSG message;
        while (WinGetMsg(hab, &message, NULLHANDLE, 0, 0)) WinDispatchMsg(hab, &message);
    }

    Recorder recorder;
};

// An accelerator's message carries the command ID in mp1; mp2 gives the accelerator as the source,
// and FALSE says no pointing device was used.
Step accelerated(ULONG msg, USHORT command) {
    return sent(msg).with(MPFROMSHORT(command), MPFROM2SHORT(CMDSRC_ACCELERATOR, FALSE));
}
// Matches a WM_CHAR without saying which key it was; the order of the steps tells them apart.
Step key_pressed() {
    return dispatched(WM_CHAR);
}

TEST_F(AccelTest, KeysOfTheFramesTableBecomeItsCommands) {
    struct Case {
        const char* name;
        std::function<void(AccelTest&)> keys;
        std::vector<Step> expected;
    } cases[] = {
        {"Ctrl+N", [](AccelTest& t) { t.letter('n', kCtrl); }, {accelerated(WM_COMMAND, kNew)}},
        {"Ctrl+Shift+N is another key", [](AccelTest& t) { t.letter('N', kCtrl | kShift); }, {key_pressed()}},
        {"a plain N is typed", [](AccelTest& t) { t.letter('n'); }, {key_pressed()}},
        {"^O is Ctrl and the letter of either case",
         [](AccelTest& t) { t.letter('o', kCtrl); },
         {accelerated(WM_COMMAND, kOpen)}},
        {"F2, whose menu item is disabled, stays a key",
         [](AccelTest& t) { t.key(Key::F2); },
         {key_pressed()}},
        {"Shift+F3, and F3 without Shift",
         [](AccelTest& t) {
             // The entry asks for Shift, so the first press becomes kFind and the second stays a
             // plain key.
             t.key(Key::F3, kShift);
             t.key(Key::F3);
         },
         {accelerated(WM_COMMAND, kFind), key_pressed()}},
        {"a character typed with Shift",
         [](AccelTest& t) { t.letter('?', kShift); },
         {accelerated(WM_COMMAND, kWhat)}},
        {"HELP gives WM_HELP", [](AccelTest& t) { t.key(Key::F1); }, {accelerated(WM_HELP, kHelp)}},
        {"a lone Alt, on its release",
         [](AccelTest& t) { t.key(Key::Alt); },
         {key_pressed(), accelerated(WM_COMMAND, kLoneAlt)}},
        {"keys in an open menu are the menu's",
         [](AccelTest& t) {
             // F10 itself reaches the client and is the one key press expected. The first Ctrl+N
             // and Escape go to the menu; with the menu closed, the second Ctrl+N is translated
             // again.
             t.key(Key::F10);  // the menu bar
             t.letter('n', kCtrl);
             t.key(Key::Escape);
             t.letter('n', kCtrl);
         },
         {key_pressed(), accelerated(WM_COMMAND, kNew)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        open_frame(1, kStandardFlags | FCF_ACCELTABLE);
        // Opening the frame has already produced records, as has the previous case.
        recorder.clear();
        c.keys(*this);
        handle_keys();
        EXPECT_TRUE(sequence_matches(received(), c.expected));
        WinDestroyWindow(frame);
    }
}

TEST_F(AccelTest, SysCommandKeysReachTheFrameAsSystemCommands) {
    open_frame(1, kStandardFlags | FCF_ACCELTABLE);
    letter('q', kAlt);
    run();  // SC_CLOSE ends the loop, as the system menu's Close would
    HWND to = frame;
    // Both dispatched and posted arrivals at the frame are kept, so a second copy of the command
    // would show.
    auto commands = records_where(recorder.records(), [to](const TraceRecord& r) {
        return r.hwnd == to && r.msg == WM_SYSCOMMAND && r.kind != pm::win::TraceKind::Returned;
    });
    // The command is the key itself, made over by the table: dispatched as input, posted by no one.
    EXPECT_TRUE(sequence_matches(
        commands,
        {dispatched(WM_SYSCOMMAND).with(MPFROMSHORT(SC_CLOSE), MPFROM2SHORT(CMDSRC_ACCELERATOR, FALSE)),
         posted(WM_SYSCOMMAND).with(MPFROMSHORT(SC_CLOSE)).optional()}));
}

// Follows four keys through changing tables: Ctrl+N is plain once table 2 replaces table 1, Ctrl+X
// is a command through the frame's table and then through the queue's, and plain again after the
// table is destroyed.
TEST_F(AccelTest, TablesAreSetAndTakenAwayForAFrameOrTheQueue) {
    open_frame(1, kStandardFlags | FCF_ACCELTABLE);
    HACCEL own = WinQueryAccelTable(hab, frame);
    ASSERT_NE(own, NULLHANDLE);
    HACCEL other = WinLoadAccelTable(hab, NULLHANDLE, 2);
    ASSERT_NE(other, NULLHANDLE);
    // The frame's own table goes when another is set; the other stays the program's.
    EXPECT_TRUE(WinSetAccelTable(hab, other, frame));
    EXPECT_FALSE(WinDestroyAccelTable(own)) << "destroyed with the frame's first table";
    letter('n', kCtrl);  // no longer in the frame's table
    letter('x', kCtrl);
    // These calls must run between two keys, so they are scripted too; made directly, they would
    // take effect before the first key was handled.
    then([&] {
        EXPECT_TRUE(WinSetAccelTable(hab, NULLHANDLE, frame));
        EXPECT_TRUE(WinSetAccelTable(hab, other, NULLHANDLE)) << "the queue's table";
        EXPECT_EQ(WinQueryAccelTable(hab, NULLHANDLE), other);
    });
    letter('x', kCtrl);  // the queue's, for the frame around the focus
    then([&] { EXPECT_TRUE(WinDestroyAccelTable(other)); });
    letter('x', kCtrl);
    run();
    EXPECT_TRUE(sequence_matches(received(), {key_pressed(), accelerated(WM_COMMAND, kQuit),
                                              accelerated(WM_COMMAND, kQuit), key_pressed()}));
    EXPECT_EQ(WinQueryAccelTable(hab, NULLHANDLE), NULLHANDLE) << "gone with its table";
    EXPECT_FALSE(WinDestroyAccelTable(other)) << "destroyed twice";
    EXPECT_FALSE(WinSetAccelTable(hab, other, NULLHANDLE)) << "a stale table";
    EXPECT_EQ(ERRORIDERROR(WinGetLastError(hab)), PMERR_INVALID_HACCEL);
    EXPECT_EQ(WinLoadAccelTable(hab, NULLHANDLE, 9), NULLHANDLE);
    EXPECT_EQ(ERRORIDERROR(WinGetLastError(hab)), PMERR_RESOURCE_NOT_FOUND);
}

TEST_F(AccelTest, ATableMadeInMemoryTranslatesAKey) {
    open_frame(1);
    ACCELTABLE table{1, 437, {{AF_VIRTUALKEY | AF_CONTROL, VK_F5, 42}}};
    HACCEL accel = WinCreateAccelTable(hab, &table);
    ASSERT_NE(accel, NULLHANDLE);
    // A press of F5 with Ctrl, repeat count 1 and no character, addressed to the client.
    QMSG key{client, WM_CHAR, MPFROMSH2CH(KC_VIRTUALKEY | KC_CTRL, 1, 0), MPFROM2SHORT(0, VK_F5), 0,
             {0, 0}, 0};
    // Copied before translation, because WinTranslateAccel rewrites the message in place.
    QMSG other = key;
    other.mp2 = MPFROM2SHORT(0, VK_F6);
    EXPECT_FALSE(WinTranslateAccel(hab, frame, accel, &other));
    EXPECT_EQ(other.msg, ULONG(WM_CHAR));
    ASSERT_TRUE(WinTranslateAccel(hab, frame, accel, &key));
    // The message was addressed to the client; translation redirects it to the frame.
    EXPECT_EQ(key.hwnd, frame);
    EXPECT_EQ(key.msg, ULONG(WM_COMMAND));
    EXPECT_EQ(SHORT1FROMMP(key.mp1), 42);
    EXPECT_EQ(SHORT1FROMMP(key.mp2), CMDSRC_ACCELERATOR);
    EXPECT_TRUE(WinDestroyAccelTable(accel));
}

TEST_F(AccelTest, AFrameWithoutATableIsMadeAllTheSame) {
    ULONG flags = kStandardFlags | FCF_ACCELTABLE;
    // ID 5 matches no resource in the script, so the accelerator table asked for cannot be found.
    HWND plain = WinCreateStdWindow(HWND_DESKTOP, WS_VISIBLE, &flags, "MenuTestClient", "No table", 0,
                                    NULLHANDLE, 5, nullptr);
    ASSERT_NE(plain, NULLHANDLE);
    EXPECT_EQ(WinQueryAccelTable(hab, plain), NULLHANDLE);
    WinDestroyWindow(plain);
}

TEST_F(AccelTest, StringsAreLoadedByTheirID) {
    struct Case {
        ULONG id;
        LONG buffer_length;
        LONG length;
        const char* text;
    } cases[] = {
        {1, 64, 8, "Untitled"},
        {2, 64, 13, "Save changes?"},
        {17, 64, 20, "In the second bundle"},
        {2, 5, 4, "Save"},  // cut to the buffer, with its zero
        {2, 1, 0, ""},
        {3, 64, 0, ""},   // none with this ID in a bundle that exists
        {40, 64, 0, ""},  // nor in one that does not
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        char buffer[64];
        // Filled with a visible character so that an untouched buffer cannot pass for an empty
        // string.
        std::memset(buffer, 'x', sizeof buffer);
        // The length returned leaves out the closing zero, while the buffer length includes it: 5
        // bytes hold "Save" and its zero, and 1 byte holds the zero alone.
        EXPECT_EQ(WinLoadString(hab, NULLHANDLE, c.id, c.buffer_length, buffer), c.length);
        EXPECT_STREQ(buffer, c.text);
    }
    char buffer[8];
    EXPECT_EQ(WinLoadString(hab, NULLHANDLE, 1, 0, buffer), 0);
    EXPECT_EQ(WinLoadString(hab, NULLHANDLE, 1, 8, nullptr), 0);
    EXPECT_EQ(WinLoadString(hab + 1, NULLHANDLE, 1, 8, buffer), 0) << "not an anchor block";
}

}  // namespace
}  // namespace pm::test
