// The message trace as text, as a learner reads it: the road of a menu choice from the key to
// the beep, without the painting noise, a run of beeps summed up inside the message that
// played it, and how each message came, as its queue recorded it.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "pmwin/core.h"
#include "pmwin/ipc.h"
#include "window_fixture.h"

// Runs real and made-up window programs on a headless desktop with tracing on, then compares the
// text each run appended to the trace file with the lines a reader should see. The tests script
// their input or send messages inside the callable given to trace_lines_of, which returns the new
// lines; find_line then locates an event and its nesting, while told_of strips a line down for
// exact comparison. Tracing and its path are process-wide, so the tests share one growing file and
// tell their parts apart by the file's size before each run.
extern "C++" int tamsel12_main(void);

namespace pm::test {
namespace {

// The trace's destination is read once per process, so it is set before any test runs; every
// test of this file is traced, and each reads what its own run added.
// One file per process: ctest runs these tests side by side.
const std::string kTracePath = ::testing::TempDir() + "trace_text_" + std::to_string(getpid()) + ".txt";
// Initialisers in one source file run from top to bottom, so the path above is ready here. setenv
// returns 0 on success, and the first test asserts this flag before relying on the trace.
const bool kTraceOn = setenv("TAMSEL_TRACE", kTracePath.c_str(), 1) == 0;
// Scale 1, whatever the desktop running the tests uses.
const bool kScaleSet = setenv("TAMSEL_SCALE", "1", 0) == 0;

class TraceTextTest : public ProgramTest {
protected:
    void SetUp() override {
        ProgramTest::SetUp();
        // The pause enters the script ahead of the keys that a test adds afterwards.
        desktop->wait_ms(100);
    }
};

// The lines that the trace file gained while `run` ran.
std::vector<std::string> trace_lines_of(const std::function<void()>& run) {
    // Opening at the end makes tellg give the size in bytes; a file that cannot be opened counts
    // as size 0.
    auto size = [] {
        std::ifstream file(kTracePath, std::ios::ate);
        return file ? std::streamoff(file.tellg()) : std::streamoff(0);
    };
    win::tracing();  // opens (and empties) the file, if no test has yet
    // Measured after the call above, because opening empties the file: an older size could point
    // past the new text. If the file has 500 bytes here and 800 after the run, the last 300 are
    // returned.
    std::streamoff before = size();
    run();
    std::ifstream file(kTracePath);
    file.seekg(before);
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);) lines.push_back(line);
    return lines;
}

// The line that holds `text`, and how far its text is indented after the time column.
struct Found {
    // SIZE_MAX means that no line matched, so tests check the index before using it to reach a
    // line.
    size_t index = SIZE_MAX;
    size_t indent = 0;
};
// Searches from line `from` onwards and stops at the first line that contains `text`, which lets a
// caller look for what follows an earlier event.
Found find_line(const std::vector<std::string>& lines, const std::string& text, size_t from = 0) {
    for (size_t i = from; i < lines.size(); ++i) {
        size_t at = lines[i].find(text);
        if (at == std::string::npos) continue;
        // The marker that ends the time column is five characters long, so `start` is the column
        // after it. In "12.0 ms" followed by four spaces and "DosBeep", the marker is at 4,
        // `start` is 9 and the text begins at 11: the indent is 2.
        size_t start = lines[i].find(" ms  ") + 5;
        return {i, lines[i].find_first_not_of(' ', start) - start};
    }
    return {};
}

std::string joined(const std::vector<std::string>& lines) {
    std::ostringstream text;
    for (const std::string& line : lines) text << line << '\n';
    return text.str();
}

TEST_F(TraceTextTest, TraceTellsTheRoadOfAMenuChoiceWithoutPaintingNoise) {
    ASSERT_TRUE(kTraceOn);
    // All three keys are scripted before the program starts, since its entry routine returns only
    // at its end: Alt+S and Enter make the menu choice, and Alt+F4 ends the program. Without that
    // end, the fixture's stuck handler would fail the test and exit the process.
    desktop->key(Key::Character, kAlt, 's');
    desktop->key(Key::Enter);
    desktop->key(Key::F4, kAlt);
    std::vector<std::string> lines = trace_lines_of([] { EXPECT_EQ(tamsel12_main(), TRUE); });
    SCOPED_TRACE(joined(lines));

    Found key = find_line(
        lines, "dispatched WM_CHAR to frame \"Tamsel 12 (Oct 97) For Quarlow!\": key Alt+'s' pressed");
    Found command = find_line(
        lines,
        "posted     WM_COMMAND to frame \"Tamsel 12 (Oct 97) For Quarlow!\": command 200 from the menu");
    ASSERT_NE(key.index, SIZE_MAX);
    ASSERT_NE(command.index, SIZE_MAX);
    EXPECT_LT(key.index, command.index);
    // The command's line must be followed by two more, one for the beep and one for the end of the
    // command.
    ASSERT_LT(command.index + 2, lines.size());
    // Both searches start at the command, so an earlier beep or done line cannot match. The beep
    // sits two columns deeper because it is played inside the message, and the done line returns
    // to the command's own indent.
    Found beep = find_line(lines, "DosBeep 3000 Hz for 100 ms", command.index);
    Found done = find_line(
        lines, "WM_COMMAND to frame \"Tamsel 12 (Oct 97) For Quarlow!\" done after 100.0 ms", command.index);
    EXPECT_EQ(beep.index, command.index + 1) << "the beep is heard while the command is handled";
    EXPECT_EQ(beep.indent, command.indent + 2);
    EXPECT_EQ(done.index, command.index + 2);
    EXPECT_EQ(done.indent, command.indent);
    for (const char* noise : {"WM_PAINT", "WM_ERASEBACKGROUND", "WM_MOUSEMOVE", "released", "title bar"})
        EXPECT_EQ(find_line(lines, noise).index, SIZE_MAX) << noise;
}

MRESULT EXPENTRY sweep_proc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    if (msg != WM_USER + 1) return WinDefWindowProc(hwnd, msg, mp1, mp2);
    // Plays 10, 20 and 30 Hz for 10 ms each, which the trace must fold into one line with a total
    // of 30 ms.
    for (ULONG hz = 10; hz <= 30; hz += 10) DosBeep(hz, 10);
    return nullptr;
}

TEST_F(TraceTextTest, TraceSumsUpARunOfBeepsInsideTheMessageThatPlayedIt) {
    std::vector<std::string> lines = trace_lines_of([] {
        HAB hab = WinInitialize(0);
        HMQ hmq = WinCreateMsgQueue(hab, 0);
        WinRegisterClass(hab, "Sweeper", sweep_proc, 0, 0);
        // The title holds an escape byte, which would act on a terminal if the trace printed it
        // raw; the expected lines show a question mark in its place.
        HWND hwnd = WinCreateWindow(HWND_DESKTOP, "Sweeper", "with\x1b[2Jescape", 0, 0, 0, 10, 10, 0,
                                    HWND_TOP, 1, nullptr, nullptr);
        // A send to a window of the same thread calls its procedure directly, so this program
        // needs no message loop.
        WinSendMsg(hwnd, WM_USER + 1, nullptr, nullptr);
        WinDestroyWindow(hwnd);
        WinDestroyMsgQueue(hmq);
        WinTerminate(hab);
    });
    SCOPED_TRACE(joined(lines));
    Found sent = find_line(lines, "sent       WM_USER+1 to Sweeper \"with?[2Jescape\"");
    ASSERT_NE(sent.index, SIZE_MAX) << "the window's text is shown, its control characters not";
    ASSERT_LT(sent.index + 2, lines.size());
    EXPECT_NE(lines[sent.index + 1].find("DosBeep x3: 10 Hz .. 30 Hz, 30 ms in all"), std::string::npos);
    EXPECT_EQ(find_line(lines, "DosBeep x3", sent.index).indent, sent.indent + 2);
    EXPECT_NE(lines[sent.index + 2].find("WM_USER+1 to Sweeper \"with?[2Jescape\" done after 30.0 ms"),
              std::string::npos)
        << "a done line names its window";
}

TEST_F(TraceTextTest, TraceTellsKeysAndPlacesAsTheUserMadeThem) {
    struct Case {
        ULONG msg;
        MPARAM mp1, mp2;
        const char* told;
    };
    // Each row pairs raw message parameters with the words expected for them. A modifier that is
    // itself the key is named once, so Alt with KC_ALT set reads "Alt" and not "Alt+Alt".
    // Coordinates are signed 16-bit halves: -11 read as unsigned would be told as 65525.
    const Case cases[] = {
        {WM_CHAR, MPFROMSH2CH(KC_VIRTUALKEY | KC_ALT | KC_LONEKEY, 1, 0), MPFROM2SHORT(0, VK_ALT),
         "key Alt pressed"},
        {WM_CHAR, MPFROMSH2CH(KC_VIRTUALKEY | KC_CTRL | KC_SHIFT, 1, 0), MPFROM2SHORT(0, VK_SHIFT),
         "key Ctrl+Shift pressed"},
        {WM_CHAR, MPFROMSH2CH(KC_CHAR | KC_ALT, 1, 0), MPFROM2SHORT('m', 0), "key Alt+'m' pressed"},
        {WM_BUTTON1DOWN, MPFROM2SHORT(393, -11), nullptr, "at 393,-11"},
        {WM_BUTTON1UP, MPFROM2SHORT(-2, 40), nullptr, "at -2,40"},
    };
    std::vector<std::string> lines = trace_lines_of([&] {
        HAB hab = WinInitialize(0);
        HMQ hmq = WinCreateMsgQueue(hab, 0);
        WinRegisterClass(hab, "Keys", WinDefWindowProc, 0, 0);
        HWND hwnd = WinCreateWindow(HWND_DESKTOP, "Keys", "", 0, 0, 0, 10, 10, 0, HWND_TOP, 1, nullptr,
                                    nullptr);
        for (const Case& c : cases) WinSendMsg(hwnd, c.msg, c.mp1, c.mp2);
        WinDestroyWindow(hwnd);
        WinDestroyMsgQueue(hmq);
        WinTerminate(hab);
    });
    SCOPED_TRACE(joined(lines));
    size_t from = 0;
    for (const Case& c : cases) {
        Found line = find_line(lines, std::string("to Keys: ") + c.told, from);
        EXPECT_NE(line.index, SIZE_MAX) << c.told;
        // Moving past each match makes the lines appear in the order of the cases. After a miss
        // the position stays, so the remaining cases are still checked.
        if (line.index != SIZE_MAX) from = line.index + 1;
    }
}

// What a line says, without its time and its indentation.
std::string told_of(const std::string& line) {
    // A line without a time column is returned whole, and one with only spaces after it gives an
    // empty string.
    size_t start = line.find(" ms  ");
    if (start == std::string::npos) return line;
    size_t text = line.find_first_not_of(' ', start + 5);
    return text == std::string::npos ? std::string() : line.substr(text);
}

// The test sets the message it waits for, and the window procedure raises the flag when that
// message reaches it.
std::atomic<ULONG> awaited{0};
std::atomic<bool> arrived{false};

MRESULT EXPENTRY origins_proc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    if (msg == awaited.load()) arrived = true;
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

// A thread with an anchor block and a queue of its own (a send waits on it) that does `work`,
// then wakes the loop of the window's thread with `wake`.
std::thread helper(HWND hwnd, ULONG wake, std::function<void()> work) {
    // The captures are copies, because the thread outlives this function's parameters.
    return std::thread([hwnd, wake, work] {
        HAB hab = WinInitialize(0);
        HMQ hmq = WinCreateMsgQueue(hab, 0);
        work();
        // A message sent from another thread is handled inside WinGetMsg, which then keeps waiting
        // for a posted one. This post makes it return, so that the loop can see the flag.
        WinPostMsg(hwnd, wake, nullptr, nullptr);
        WinDestroyMsgQueue(hmq);
        WinTerminate(hab);
    });
}

TEST_F(TraceTextTest, TraceTellsHowEachMessageCameAsItsQueueRecordedIt) {
    constexpr ULONG kWake = WM_USER + 100;  // ends a wait of the loop below; not dispatched
    // The process addresses itself through the interprocess calls, so one test process can play
    // both sender and receiver.
    const auto pid = uint32_t(getpid());
    struct Case {
        const char* name;
        ULONG msg;                              // the window's, which ends the case once received
        std::function<std::thread(HWND)> make;  // a thread to join after, or none
        const char* told;
    };
    // Each row causes one message in a different way. Those that need no thread return an empty
    // std::thread, which is not joinable; those that send from elsewhere use helper, since a send
    // has to wait for its answer.
    const Case cases[] = {
        {"posted by its own thread", WM_USER + 1,
         [](HWND hwnd) {
             WinPostMsg(hwnd, WM_USER + 1, nullptr, nullptr);
             return std::thread();
         },
         "posted     WM_USER+1 to Origins"},
        {"posted by another thread", WM_USER + 2,
         [](HWND hwnd) { return std::thread([hwnd] { WinPostMsg(hwnd, WM_USER + 2, nullptr, nullptr); }); },
         "posted     WM_USER+2 to Origins (from another thread)"},
        {"a key posted by another process", WM_CHAR,
         [pid](HWND hwnd) {
             EXPECT_EQ(win::ipc::post_to_process(pid, hwnd, WM_CHAR, KC_CHAR, 'p'), win::ipc::Status::Ok);
             return std::thread();
         },
         "posted     WM_CHAR to Origins: key 'p' pressed (from another process)"},
        {"a key from the host", WM_CHAR,
         [this](HWND) {
             desktop->key(Key::Character, 0, 'k');
             return std::thread();
         },
         "dispatched WM_CHAR to Origins: key 'k' pressed"},
        {"sent by its own thread", WM_USER + 3,
         [](HWND hwnd) {
             WinSendMsg(hwnd, WM_USER + 3, nullptr, nullptr);
             return std::thread();
         },
         "sent       WM_USER+3 to Origins"},
        {"sent by another thread", WM_USER + 4,
         [](HWND hwnd) {
             return helper(hwnd, kWake, [hwnd] { WinSendMsg(hwnd, WM_USER + 4, nullptr, nullptr); });
         },
         "sent       WM_USER+4 to Origins (from another thread)"},
        {"sent by another process", WM_USER + 5,
         [pid](HWND hwnd) {
             return helper(hwnd, kWake, [pid, hwnd] {
                 uint32_t result = 0;
                 EXPECT_EQ(win::ipc::send_to_process(pid, hwnd, WM_USER + 5, 0, 0, result),
                           win::ipc::Status::Ok);
             });
         },
         "sent       WM_USER+5 to Origins (from another process)"},
        {"made by the program and dispatched", WM_USER + 6,
         [](HWND hwnd) {
             // This message is filled in by hand and never passes through a queue, so the trace
             // has no origin to add and says only "dispatched".
             QMSG made{hwnd, WM_USER + 6, nullptr, nullptr, 0, {0, 0}, 0};
             WinDispatchMsg(WinQueryAnchorBlock(hwnd), &made);
             return std::thread();
         },
         "dispatched WM_USER+6 to Origins"},
    };
    std::vector<std::string> lines = trace_lines_of([&] {
        HAB hab = WinInitialize(0);
        HMQ hmq = WinCreateMsgQueue(hab, 0);
        WinRegisterClass(hab, "Origins", origins_proc, 0, 0);
        HWND hwnd = WinCreateWindow(HWND_DESKTOP, "Origins", "", WS_VISIBLE, 0, 0, 100, 100, 0, HWND_TOP, 1,
                                    nullptr, nullptr);
        // The host's key goes to the window with the focus, which the case of the scripted 'k'
        // depends on.
        WinSetFocus(HWND_DESKTOP, hwnd);
        for (const Case& c : cases) {
            // Both are set before the message is made, because a send or a direct dispatch on this
            // thread reaches the procedure before `make` returns.
            awaited = c.msg;
            arrived = false;
            std::thread made = c.make(hwnd);
            QMSG qmsg;
            // The flag is tested first, so a message that has already arrived does not leave the
            // loop blocked in WinGetMsg. A wake left over from an earlier case is skipped here.
            while (!arrived && WinGetMsg(hab, &qmsg, NULLHANDLE, 0, 0))
                if (qmsg.msg != kWake) WinDispatchMsg(hab, &qmsg);
            // Joining has to follow the loop: a helper's send waits until this thread receives it,
            // so joining earlier would leave each waiting for the other.
            if (made.joinable()) made.join();
            EXPECT_TRUE(arrived) << c.name;
        }
        WinDestroyWindow(hwnd);
        WinDestroyMsgQueue(hmq);
        WinTerminate(hab);
    });
    SCOPED_TRACE(joined(lines));
    std::vector<std::string> told;
    for (const std::string& line : lines) told.push_back(told_of(line));
    // Whole lines are compared, not parts: "sent       WM_USER+3 to Origins" must not pass if the
    // trace adds "(from another thread)".
    for (const Case& c : cases)
        EXPECT_TRUE(std::find(told.begin(), told.end(), c.told) != told.end()) << c.name << ": " << c.told;
}

}  // namespace
}  // namespace pm::test
