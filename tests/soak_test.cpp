// Soak: thousands of demonstrations and menu choices in virtual time, then a check that
// nothing was left behind.
//
// In process, a frame with TAMSEL11's menu bar on the headless desktop runs 1,000 Send and
// 1,000 Post demonstrations, then 10,000 menu choices, all chosen by keyboard through the menu
// (each choice opens and closes a pull-down, a popup window of its own); afterwards the count of
// live handles is back to where it started. Out of process, the real executables run the same
// numbers from a script; their trace must show every demonstration and every choice, and their
// peak memory for the long run is printed beside that of a short one (memory is reported, not
// asserted: the headless host keeps a record of every tone and title by design).
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <malloc.h>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "pmwin/core.h"
#include "pmwin/resources.h"
#include "window_fixture.h"

namespace pm::test {
namespace {

using host::ModAlt;

constexpr ULONG IDM_SEND = 101, IDM_POST = 102;
constexpr ULONG WM_SWEEP = WM_USER + 1;

// TAMSEL11's menu bar as bound into its executable: "~Messages" holding "~Send message" (101)
// and "~Post message" (102).
alignas(4) constexpr uint8_t kMenuTemplate[] = {
    0x4C, 0x00, 0x00, 0x00, 0xB5, 0x01, 0x04, 0x00, 0x01, 0x00, 0x11, 0x00, 0x00, 0x00, 0x64, 0x00,
    0x7E, 0x4D, 0x65, 0x73, 0x73, 0x61, 0x67, 0x65, 0x73, 0x00, 0x32, 0x00, 0x00, 0x00, 0xB5, 0x01,
    0x04, 0x00, 0x02, 0x00, 0x01, 0x00, 0x00, 0x00, 0x65, 0x00, 0x7E, 0x53, 0x65, 0x6E, 0x64, 0x20,
    0x6D, 0x65, 0x73, 0x73, 0x61, 0x67, 0x65, 0x00, 0x01, 0x00, 0x00, 0x00, 0x66, 0x00, 0x7E, 0x50,
    0x6F, 0x73, 0x74, 0x20, 0x6D, 0x65, 0x73, 0x73, 0x61, 0x67, 0x65, 0x00,
};
constexpr PmBoundResource kResources[] = {{3, 1, 0x1030, 0, kMenuTemplate, sizeof kMenuTemplate}};

enum class Mode { Demonstrations, QuickChoices };
Mode mode = Mode::Demonstrations;
int sends = 0, posts = 0, sweeps = 0;
bool destroy_saw_frame_and_menu = false;

void show_titles(HWND frame) {
    static const char* const steps[] = {"This", "This is", "This is a", "This is a test"};
    for (int i = 0; i < 4; ++i) {
        if (i) DosSleep(500);
        WinSetWindowText(frame, steps[i]);
    }
}

// The demonstrations as TAMSEL11 gives them: the sweep sent (before the titles) or posted
// (after them); in quick mode a choice is only counted.
MRESULT EXPENTRY SoakClientProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    switch (msg) {
        case WM_COMMAND: {
            ULONG command = SHORT1FROMMP(mp1);
            (command == IDM_SEND ? sends : posts)++;
            if (mode == Mode::QuickChoices) return nullptr;
            HWND frame = WinQueryWindow(hwnd, QW_PARENT);
            if (command == IDM_SEND)
                WinSendMsg(hwnd, WM_SWEEP, nullptr, nullptr);
            else
                WinPostMsg(hwnd, WM_SWEEP, nullptr, nullptr);
            show_titles(frame);
            return nullptr;
        }
        case WM_DESTROY: {  // the frame and its controls are still there to be asked
            HWND frame = WinQueryWindow(hwnd, QW_PARENT);
            destroy_saw_frame_and_menu = frame && WinWindowFromID(frame, FID_MENU);
            return nullptr;
        }
        case WM_SWEEP:
            ++sweeps;
            for (ULONG hz = 10; hz < 1000; hz += 10) DosBeep(hz, 10);
            return nullptr;
    }
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

size_t status_kib(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0) return std::stoul(line.substr(std::strlen(field)));
    return 0;
}

class SoakTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        res::override_table(kResources, 1);
        ASSERT_TRUE(WinRegisterClass(hab, "SoakClient", SoakClientProc, CS_SIZEREDRAW, 0));
        sends = posts = sweeps = 0;
    }
    void TearDown() override {
        WindowTest::TearDown();
        res::override_table(nullptr, 0);
    }
    // Heap bytes in use once the desktop's recording is thrown away with the desktop itself:
    // what the window system still holds.
    size_t heap_without_recording() {
        auto fresh = std::make_unique<host::HeadlessHost>();
        host::HeadlessHost* next = fresh.get();
        host::install(std::move(fresh));
        desktop = next;
        std::string error;
        desktop->open(error);
        malloc_trim(0);
        return mallinfo2().uordblks;
    }
    // Chooses an item of the Messages menu by keyboard, `count` times.
    void choose(char mnemonic, int count) {
        for (int i = 0; i < count; ++i) {
            desktop->key(Key::Character, ModAlt, 'm');
            desktop->key(Key::Character, 0, uint32_t(mnemonic));
        }
    }
    // Runs a frame with the menu until the script is over and the frame is closed.
    void run_frame() {
        ULONG flags = FCF_TITLEBAR | FCF_SYSMENU | FCF_MENU | FCF_MINBUTTON | FCF_MAXBUTTON | FCF_SIZEBORDER;
        HWND client = NULLHANDLE;
        HWND frame = WinCreateStdWindow(HWND_DESKTOP, WS_VISIBLE, &flags, "SoakClient", "Soak", 0, NULLHANDLE,
                                        1, &client);
        ASSERT_NE(frame, NULLHANDLE);
        ASSERT_TRUE(flags & FCF_MENU);
        desktop->close_window();
        QMSG qmsg;
        while (WinGetMsg(hab, &qmsg, NULLHANDLE, 0, 0)) WinDispatchMsg(hab, &qmsg);
        WinDestroyWindow(frame);
    }
};

TEST_F(SoakTest, ThousandsOfDemonstrationsAndChoicesLeaveNoHandleBehind) {
    size_t baseline = win::handle_live_count();
    // A short run first, so the figures compare like with like.
    choose('s', 10);
    choose('p', 10);
    run_frame();
    ASSERT_EQ(sends, 10);
    size_t rss_start = status_kib("VmHWM:");
    size_t heap_start = heap_without_recording();
    EXPECT_EQ(win::handle_live_count(), baseline) << "after 10 + 10 demonstrations";

    sends = posts = sweeps = 0;
    choose('s', 1000);
    choose('p', 1000);
    run_frame();
    EXPECT_EQ(sends, 1000);
    EXPECT_EQ(posts, 1000);
    EXPECT_EQ(sweeps, 2000) << "every posted sweep was handled too";
    EXPECT_EQ(win::handle_live_count(), baseline) << "after 1,000 + 1,000 demonstrations";

    sends = posts = 0;
    mode = Mode::QuickChoices;
    choose('s', 5000);
    choose('p', 5000);
    run_frame();
    mode = Mode::Demonstrations;
    EXPECT_EQ(sends + posts, 10000);
    size_t heap_end = heap_without_recording();
    EXPECT_EQ(win::handle_live_count(), baseline) << "after 10,000 menu choices";
    std::printf(
        "[ figures  ] in process: live handles %zu at the start and %zu at the end; "
        "peak RSS %zu KiB after the short run, %zu KiB at the end (the recording of every "
        "tone, title and key included); heap held by the window system %zu bytes after "
        "the short run, %zu bytes at the end\n",
        baseline, win::handle_live_count(), rss_start, status_kib("VmHWM:"), heap_start, heap_end);
}

// While a window is destroyed, its own thread still reaches it and its relatives: the
// procedures of the frame, its menus and buttons free their state in WM_DESTROY, and a program
// may ask about its windows there.
TEST_F(SoakTest, AWindowIsStillThereForItsOwnThreadDuringItsDestruction) {
    size_t baseline = win::handle_live_count();
    choose('s', 1);
    run_frame();
    EXPECT_TRUE(destroy_saw_frame_and_menu);
    EXPECT_EQ(win::handle_live_count(), baseline);
}

// ---- The real executables ----------------------------------------------------------------

struct ProgramRun {
    int status = -1;
    long peak_kib = 0;
    std::string trace;
};

// Runs an executable on the headless desktop with a script, its trace kept; waits for it.
ProgramRun run_program(const std::string& program, const std::string& script) {
    namespace fs = std::filesystem;
    fs::path dir = fs::temp_directory_path() / ("tamsel-soak-" + std::to_string(getpid()));
    fs::create_directories(dir);
    std::ofstream(dir / "script") << script;
    std::string script_setting = "TAMSEL_SCRIPT=" + (dir / "script").string();
    std::string trace_setting = "TAMSEL_TRACE=" + (dir / "trace").string();
    // Spawned without copying this process, so the child's peak memory is the program's own.
    std::string host_setting = "TAMSEL_HOST=headless";
    std::vector<char*> environment;
    for (char** entry = environ; *entry; ++entry)
        if (std::strncmp(*entry, "TAMSEL_", 7) != 0 || std::strncmp(*entry, "TAMSEL_FONT=", 12) == 0)
            environment.push_back(*entry);
    for (std::string* setting : {&host_setting, &script_setting, &trace_setting})
        environment.push_back(setting->data());
    environment.push_back(nullptr);
    char* arguments[] = {const_cast<char*>(program.c_str()), nullptr};
    ProgramRun run;
    pid_t child = 0;
    int status = 0;
    if (posix_spawn(&child, program.c_str(), nullptr, nullptr, arguments, environment.data()) == 0) {
        // The program's own high-water mark, read while it runs (the spawn shared our memory
        // until exec, so the rusage figure would be ours).
        std::string status_file = "/proc/" + std::to_string(child) + "/status";
        while (waitpid(child, &status, WNOHANG) == 0) {
            std::ifstream file(status_file);
            for (std::string line; std::getline(file, line);)
                if (line.rfind("VmHWM:", 0) == 0)
                    run.peak_kib = std::max(run.peak_kib, std::stol(line.substr(6)));
            usleep(2000);
        }
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    std::stringstream trace;
    trace << std::ifstream(dir / "trace").rdbuf();
    run.trace = trace.str();
    fs::remove_all(dir);
    return run;
}

size_t count(const std::string& text, const std::string& what) {
    size_t found = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size()))
        ++found;
    return found;
}

std::string repeated(const std::string& steps, int times) {
    std::string script;
    for (int i = 0; i < times; ++i) script += steps;
    return script;
}

std::string executable(const char* name) {
    return std::string(TAMSEL_BINARY_DIR) + "/" + name + "/" + name;
}

TEST(ProgramSoakTest, Tamsel11RunsAThousandOfEachDemonstration) {
    if (access(executable("tamsel11").c_str(), X_OK) != 0) GTEST_SKIP() << "tamsel11 is not built";
    auto script = [](int each) {
        return repeated("key alt+m\nkey s\n", each) + repeated("key alt+m\nkey p\n", each) + "close\n";
    };
    ProgramRun short_run = run_program(executable("tamsel11"), script(10));
    ProgramRun long_run = run_program(executable("tamsel11"), script(1000));
    EXPECT_EQ(short_run.status, 0);
    EXPECT_EQ(long_run.status, 0);
    EXPECT_EQ(count(long_run.trace, "command 101 from the menu"), 2000u)
        << "posted and sent on to the client";
    EXPECT_EQ(count(long_run.trace, "command 102 from the menu"), 2000u);
    EXPECT_EQ(count(long_run.trace, "DosBeep x99"), 2000u);
    EXPECT_EQ(count(long_run.trace, "new text \"This is a test\""), 2000u);
    std::printf(
        "[ figures  ] tamsel11: peak RSS %ld KiB for 10 + 10 demonstrations, %ld KiB for 1,000 + 1,000\n",
        short_run.peak_kib, long_run.peak_kib);
}

TEST(ProgramSoakTest, Tamsel12TakesTenThousandMenuChoices) {
    if (access(executable("tamsel12").c_str(), X_OK) != 0) GTEST_SKIP() << "tamsel12 is not built";
    auto script = [](int pairs) {
        return repeated("key alt+s\nkey 1\nkey alt+s\nkey 2\n", pairs) + "close\n";
    };
    ProgramRun short_run = run_program(executable("tamsel12"), script(50));
    ProgramRun long_run = run_program(executable("tamsel12"), script(5000));
    EXPECT_EQ(short_run.status, 0);
    EXPECT_EQ(long_run.status, 0);
    EXPECT_EQ(count(long_run.trace, "DosBeep 3000 Hz for 100 ms"), 10000u) << "one beep per choice";
    std::printf("[ figures  ] tamsel12: peak RSS %ld KiB for 100 choices, %ld KiB for 10,000\n",
                short_run.peak_kib, long_run.peak_kib);
}

}  // namespace
}  // namespace pm::test
