// The inspector: what it is told of the queue and the running window procedures, and the gate
// that holds a thread's next message while paused. Each case is the story of a small window
// class that does what the lesson's programs do (a command that sends or posts a private
// message, then changes its text), told as the inspector saw it.
#include <gtest/gtest.h>
#include <pm.h>

#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "pmwin/inspector.h"
#include "pmwin/trace.h"
#include "window_fixture.h"

namespace pm::test {
namespace {

constexpr ULONG WM_BEEP = WM_USER + 1;
constexpr USHORT kSend = 101, kPost = 102;

MRESULT EXPENTRY LessonProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    if (msg == WM_COMMAND) {
        if (SHORT1FROMMP(mp1) == kSend) WinSendMsg(hwnd, WM_BEEP, nullptr, nullptr);
        if (SHORT1FROMMP(mp1) == kPost) WinPostMsg(hwnd, WM_BEEP, nullptr, nullptr);
        WinSetWindowText(hwnd, "This");
        return nullptr;
    }
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

const char* kind_word(win::CallKind how) {
    return how == win::CallKind::Sent ? "sent" : how == win::CallKind::Posted ? "posted" : "dispatched";
}

std::string names(const std::vector<win::InspectedMessage>& messages) {
    std::string out;
    for (const auto& m : messages) out += (out.empty() ? "" : " ") + win::message_name(m.msg);
    return out.empty() ? "-" : out;
}

// Tells every entry as "WM_X sent 2 | calls: ... | queue: ...", every wait at the gate as
// "held WM_X", and runs `at_gate` there (a step, the end of the pause).
class StoryInspector : public win::Inspector {
public:
    StoryInspector() { win::set_inspector(this); }
    ~StoryInspector() override {
        win::set_inspector(nullptr);
        win::pause_messages(false);
    }
    void entered(const win::InspectedMessage& call, int depth) override {
        if (!told(call.msg)) return;
        story.push_back(win::message_name(call.msg) + " " + kind_word(call.how) + " " +
                        std::to_string(depth) + " | calls: " + names(win::running_calls()) +
                        " | queue: " + names(win::waiting_messages()));
    }
    void wait_at_gate(const win::InspectedMessage& call) override {
        win::InspectedMessage held{};
        EXPECT_TRUE(win::held_message(held));
        EXPECT_EQ(held.msg, call.msg);
        story.push_back("held " + win::message_name(call.msg));
        if (at_gate.empty()) {
            ADD_FAILURE() << "held with nothing left to do";
            win::pause_messages(false);
            return;
        }
        auto next = at_gate.front();
        at_gate.erase(at_gate.begin());
        next();
    }
    // The window's own messages; the default procedure's housekeeping is not the story.
    static bool told(ULONG msg) { return msg == WM_COMMAND || msg == WM_BEEP || msg == WM_SETWINDOWPARAMS; }

    std::vector<std::string> story;
    std::vector<std::function<void()>> at_gate;
};

class InspectorTest : public WindowTest {
public:
    void SetUp() override {
        WindowTest::SetUp();
        register_class("Lesson", LessonProc);
        hwnd = plain_window("Lesson", "lesson", 1, HWND_DESKTOP, 100, 100);
        ASSERT_NE(hwnd, NULLHANDLE);
    }
    // The loop, until the queue is empty.
    void run_loop() {
        QMSG qmsg;
        while (WinPeekMsg(hab, &qmsg, NULLHANDLE, 0, 0, PM_REMOVE)) WinDispatchMsg(hab, &qmsg);
    }
    HWND hwnd = NULLHANDLE;
};

TEST_F(InspectorTest, SentTheMessageRunsInsideTheCommandPostedItWaitsInTheQueueUntilTheLoop) {
    struct Case {
        USHORT command;
        std::vector<std::string> story;
    };
    const Case cases[] = {
        {kSend,
         {"WM_COMMAND posted 1 | calls: WM_COMMAND | queue: -",
          "WM_USER+1 sent 2 | calls: WM_COMMAND WM_USER+1 | queue: -",
          "WM_SETWINDOWPARAMS sent 2 | calls: WM_COMMAND WM_SETWINDOWPARAMS | queue: -"}},
        {kPost,
         {"WM_COMMAND posted 1 | calls: WM_COMMAND | queue: -",
          "WM_SETWINDOWPARAMS sent 2 | calls: WM_COMMAND WM_SETWINDOWPARAMS | queue: WM_USER+1",
          "WM_USER+1 posted 1 | calls: WM_USER+1 | queue: -"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        StoryInspector inspector;
        ASSERT_TRUE(WinPostMsg(hwnd, WM_COMMAND, MPFROMSHORT(c.command), MPFROM2SHORT(CMDSRC_MENU, FALSE)));
        EXPECT_EQ(names(win::waiting_messages()), "WM_COMMAND");
        run_loop();
        EXPECT_EQ(inspector.story, c.story);
        EXPECT_EQ(names(win::running_calls()), "-");
        EXPECT_EQ(names(win::waiting_messages()), "-");
    }
}

TEST_F(InspectorTest, PausedEachMessageWaitsAtTheGateUntilAStepLetsOneThrough) {
    StoryInspector inspector;
    // Three messages wait; the first is the command that posts a fourth.
    ASSERT_TRUE(WinPostMsg(hwnd, WM_COMMAND, MPFROMSHORT(kPost), MPFROM2SHORT(CMDSRC_MENU, FALSE)));
    ASSERT_TRUE(WinPostMsg(hwnd, WM_USER + 7, nullptr, nullptr));
    win::pause_messages(true);
    inspector.at_gate = {
        [] { win::step_message(); },         // the command
        [] { win::step_message(); },         // the title it sends, nested: held too
        [] { win::step_message(); },         // WM_USER+7, before the post made since
        [] { win::pause_messages(false); },  // the posted WM_USER+1, and on without a stop
    };
    run_loop();
    EXPECT_EQ(
        inspector.story,
        (std::vector<std::string>{
            "held WM_COMMAND",
            "WM_COMMAND posted 1 | calls: WM_COMMAND | queue: WM_USER+7",
            "held WM_SETWINDOWPARAMS",
            "WM_SETWINDOWPARAMS sent 2 | calls: WM_COMMAND WM_SETWINDOWPARAMS | queue: WM_USER+7 WM_USER+1",
            "held WM_USER+7",
            "held WM_USER+1",
            "WM_USER+1 posted 1 | calls: WM_USER+1 | queue: -",
        }));
    EXPECT_TRUE(inspector.at_gate.empty());
    EXPECT_FALSE(win::messages_paused());
}

TEST_F(InspectorTest, StepsTakenBeforeTheGateAreSpentThereAndAPauseDropsThoseLeft) {
    StoryInspector inspector;
    win::pause_messages(true);
    win::step_message();
    win::step_message();  // two steps in hand: the command and the message it sends pass at once
    inspector.at_gate = {[] { win::pause_messages(false); }};
    ASSERT_TRUE(WinPostMsg(hwnd, WM_COMMAND, MPFROMSHORT(kSend), MPFROM2SHORT(CMDSRC_MENU, FALSE)));
    run_loop();
    EXPECT_EQ(inspector.story,
              (std::vector<std::string>{
                  "WM_COMMAND posted 1 | calls: WM_COMMAND | queue: -",
                  "WM_USER+1 sent 2 | calls: WM_COMMAND WM_USER+1 | queue: -",
                  "held WM_SETWINDOWPARAMS",
                  "WM_SETWINDOWPARAMS sent 2 | calls: WM_COMMAND WM_SETWINDOWPARAMS | queue: -",
              }));
    // A step left over when the pause ends is not kept for the next pause.
    win::pause_messages(true);
    win::step_message();
    win::pause_messages(false);
    win::pause_messages(true);
    inspector.story.clear();
    inspector.at_gate = {[] { win::pause_messages(false); }};
    WinSendMsg(hwnd, WM_BEEP, nullptr, nullptr);
    EXPECT_EQ(inspector.story.front(), "held WM_USER+1");
}

TEST_F(InspectorTest, WithoutAnInspectorNothingIsKeptAndThePauseHoldsNothing) {
    { StoryInspector inspector; }
    win::pause_messages(true);
    ASSERT_TRUE(WinPostMsg(hwnd, WM_COMMAND, MPFROMSHORT(kSend), MPFROM2SHORT(CMDSRC_MENU, FALSE)));
    run_loop();
    win::pause_messages(false);
    char text[16] = {};
    WinQueryWindowText(hwnd, sizeof text, text);
    EXPECT_STREQ(text, "This");
    EXPECT_EQ(names(win::running_calls()), "-");
}

// Tells how each key came, as the inspector was told on entry.
class KeyInspector : public win::Inspector {
public:
    KeyInspector() { win::set_inspector(this); }
    ~KeyInspector() override { win::set_inspector(nullptr); }
    void entered(const win::InspectedMessage& call, int) override {
        if (call.msg == WM_CHAR) seen.push_back({call.how, call.from});
    }
    void wait_at_gate(const win::InspectedMessage&) override { win::pause_messages(false); }
    std::vector<std::pair<win::CallKind, win::Origin>> seen;
};

// How a call came is the queue's record of the message, not its number: a key that a program
// posts is posted, one that a program dispatches without the queue is not.
TEST_F(InspectorTest, HowAKeyCameIsWhatItsQueueRecordedOfIt) {
    const MPARAM key = MPFROMSH2CH(KC_CHAR, 1, 0), letter = MPFROM2SHORT('x', 0);
    struct Case {
        const char* name;
        std::function<void(HWND)> make;
        bool waits;  // in the queue, until the loop takes it
        win::CallKind how;
        win::Origin from;
    };
    const Case cases[] = {
        {"posted by its own thread", [&](HWND to) { WinPostMsg(to, WM_CHAR, key, letter); }, true,
         win::CallKind::Posted, win::Origin::ThisThread},
        {"posted by another thread",
         [&](HWND to) { std::thread([&] { WinPostMsg(to, WM_CHAR, key, letter); }).join(); }, true,
         win::CallKind::Posted, win::Origin::OtherThread},
        {"dispatched by the program",
         [&](HWND to) {
             QMSG made{to, WM_CHAR, key, letter, 0, {0, 0}, 0};
             WinDispatchMsg(hab, &made);
         },
         false, win::CallKind::Dispatched, win::Origin::ThisThread},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KeyInspector inspector;
        c.make(hwnd);
        std::vector<win::InspectedMessage> waiting = win::waiting_messages();
        ASSERT_EQ(waiting.size(), c.waits ? 1u : 0u);
        if (c.waits) {
            EXPECT_EQ(waiting.front().from, c.from);
        }
        run_loop();
        ASSERT_EQ(inspector.seen.size(), 1u);
        EXPECT_EQ(inspector.seen.front().first, c.how);
        EXPECT_EQ(inspector.seen.front().second, c.from);
    }
}

// What the page's form accepts as a message: a name as the trace tells it, or a number.
TEST(MessageNames, NamesAndNumbersAreReadAsTheTraceWritesThemAndOthersRefused) {
    struct Case {
        const char* text;
        bool read;
        ULONG msg;
    };
    const Case cases[] = {
        {"WM_COMMAND", true, WM_COMMAND},
        {"WM_USER+1", true, WM_USER + 1},
        {" WM_USER ", true, WM_USER},
        {"0x1001", true, 0x1001},
        {"4097", true, 4097},
        {"0xFFFFFFFF", true, 0xFFFFFFFFu},
        {"WM_NOTHING", false, 0},
        {"wm_command", false, 0},
        {"-1", false, 0},
        {"0x", false, 0},
        {"WM_USER+", false, 0},
        {"WM_USER+-1", false, 0},
        {"99999999999", false, 0},
        {"", false, 0},
        {"12abc", false, 0},
    };
    for (const Case& c : cases) {
        ULONG msg = 0;
        EXPECT_EQ(win::message_from_name(c.text, msg), c.read) << '"' << c.text << '"';
        if (c.read) {
            EXPECT_EQ(msg, c.msg) << c.text;
            EXPECT_TRUE(win::message_from_name(win::message_name(msg), msg))
                << "the trace's own name of " << c.text;
        }
    }
}

}  // namespace
}  // namespace pm::test
