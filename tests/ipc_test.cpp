// Messages between processes: a second process posts and sends to a running TAMSEL11, a
// receiver that dies during a send releases its sender, another user and malformed requests
// get nothing, and only plain numbers cross.
//
// The receivers are this test executable started again with TAMSEL_IPC_TEST_ROLE set (see
// main at the bottom): "tamsel11" runs TAMSEL11's real entry routine on a headless desktop
// that waits for real events, and writes what was heard and seen to TAMSEL_IPC_TEST_OUT;
// "exit-on-send" ends its process in the middle of handling WM_USER+7. The whole run uses a
// socket directory of its own, so other programs of the user are neither seen nor disturbed.
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "pmwin/core.h"
#include "pmwin/ipc.h"
#include "window_fixture.h"

// TAMSEL11's source, entry routine renamed. Its menu resource is not bound here; the frame
// then has no menu bar, which nothing below needs.
#define main tamsel11_main
#include "../tamsel11/tamsel11.cpp"
#undef main

extern char** environ;

namespace pm::test {
namespace {

namespace ipc = win::ipc;
using namespace std::chrono_literals;

constexpr ULONG kExitNow = WM_USER + 7;

// ---- Receivers in processes of their own ----------------------------------------------------

class Child {
public:
    // `without` names a variable of this process that the child does not get.
    Child(const std::string& role, const std::string& output = "", const std::string& without = "") {
        std::vector<std::string> settings{"TAMSEL_IPC_TEST_ROLE=" + role, "TAMSEL_IPC_TEST_OUT=" + output};
        for (char** entry = environ; *entry; ++entry)
            if (without.empty() || std::string_view(*entry).rfind(without + "=", 0) != 0)
                settings.emplace_back(*entry);
        std::vector<char*> envp;
        for (auto& setting : settings) envp.push_back(setting.data());
        envp.push_back(nullptr);
        char* argv[] = {const_cast<char*>("ipc_test"), nullptr};
        if (posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, argv, envp.data()) != 0) pid = -1;
    }
    ~Child() {
        if (pid > 0 && !exited) {
            kill(pid, SIGKILL);
            wait_exit();
        }
    }
    int wait_exit() {
        int status = 0;
        waitpid(pid, &status, 0);
        exited = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    // The child's window of `class_name`, once it has one (a handle of this process).
    ipc::RemoteWindow window(const std::string& class_name) {
        for (auto deadline = std::chrono::steady_clock::now() + 10s;
             std::chrono::steady_clock::now() < deadline;) {
            for (const auto& window : ipc::list_windows().windows)
                if (window.pid == uint32_t(pid) && window.class_name == class_name) return window;
            std::this_thread::sleep_for(10ms);
        }
        ADD_FAILURE() << "the child never showed a window of class " << class_name;
        return {};
    }
    pid_t pid = -1;
    bool exited = false;
};

std::string read_file(const std::string& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// Runs pmmsg with `arguments` (and `environment` settings before it); its exit status, with
// what it printed in `out`.
int run_pmmsg(const std::string& arguments, std::string& out, const std::string& environment = "") {
    FILE* pipe = popen((environment + " " + std::string(PMMSG_PATH) + " " + arguments + " 2>&1").c_str(),
                       "r");
    char buffer[4096];
    out.clear();
    while (size_t n = fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
    int status = pclose(pipe);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class IpcTest : public WindowTest {
protected:
    static std::string output_path() {
        return std::string(getenv("XDG_RUNTIME_DIR")) + "/record-" + std::to_string(counter++) + ".txt";
    }
    // A window of this process, and the descriptor of a raw connection to our own listener.
    HWND own_window() {
        WinRegisterClass(hab, "IpcOwn", WinDefWindowProc, 0, 0);
        return WinCreateWindow(HWND_DESKTOP, "IpcOwn", "own", 0, 0, 0, 10, 10, NULLHANDLE, HWND_TOP, 1,
                               nullptr, nullptr);
    }
    static int connect_raw() {
        std::string error;
        std::string path = ipc::socket_directory(error) + "/" + std::to_string(getpid()) + ".sock";
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
        int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            close(fd);
            return -1;
        }
        return fd;
    }
    static inline int counter = 0;
};

// ---- A second process and TAMSEL11 ----------------------------------------------------------

struct Heard {
    std::vector<std::pair<uint64_t, uint32_t>> tones;      // start, frequency
    std::vector<std::pair<uint64_t, std::string>> titles;  // demonstration titles only
};

Heard parse_record(const std::string& text) {
    Heard heard;
    std::istringstream lines(text);
    std::string kind;
    uint64_t time;
    while (lines >> kind >> time) {
        std::string rest;
        std::getline(lines, rest);
        if (kind == "tone")
            heard.tones.emplace_back(time, std::stoul(rest));
        else if (rest.size() > 1 && rest.substr(1, 4) == "This")
            heard.titles.emplace_back(time, rest.substr(1));
    }
    return heard;
}

// The number of whole sweeps (10 to 990 Hz back to back) in the tones; -1 if they are not.
int count_sweeps(const Heard& heard) {
    if (heard.tones.size() % 99) return -1;
    for (size_t i = 0; i < heard.tones.size(); ++i) {
        if (heard.tones[i].second != (i % 99 + 1) * 10) return -1;
        if (i % 99 && heard.tones[i].first != heard.tones[i - 1].first + 10'000) return -1;
    }
    return int(heard.tones.size() / 99);
}

TEST_F(IpcTest, ASecondProcessPostsAndSendsTheDemoMessageToARunningTamsel11) {
    std::string output = output_path();
    Child tamsel11("tamsel11", output);
    ASSERT_GT(tamsel11.pid, 0);
    ipc::RemoteWindow client = tamsel11.window("TamselClass");
    ASSERT_TRUE(ipc::is_remote_handle(client.handle)) << "another process's window";
    EXPECT_EQ(client.text, "");
    ipc::RemoteWindow frame = tamsel11.window("#1");
    EXPECT_EQ(frame.text, "Tamsel 11 for Quarlow!");
    EXPECT_EQ(client.parent, frame.window);

    // The send returns once the sweep is done, with the procedure's result.
    EXPECT_EQ(WinSendMsg(client.handle, WM_DEMO_BEEP, nullptr, nullptr), nullptr);
    EXPECT_EQ(WinGetLastError(hab), 0u);
    // Posts join the program's queue in order, behind what it posts itself.
    EXPECT_TRUE(WinPostMsg(client.handle, WM_DEMO_BEEP, nullptr, nullptr));
    EXPECT_TRUE(WinPostMsg(client.handle, WM_COMMAND, MPFROMSHORT(IDM_SEND), nullptr));
    EXPECT_TRUE(WinPostMsg(client.handle, WM_COMMAND, MPFROMSHORT(IDM_POST), nullptr));
    EXPECT_TRUE(WinPostMsg(client.handle, WM_DEMO_BEEP, nullptr, nullptr));
    EXPECT_TRUE(WinPostMsg(client.handle, WM_CLOSE, nullptr, nullptr));
    EXPECT_EQ(tamsel11.wait_exit(), 0) << "TAMSEL11 ended normally";

    Heard heard = parse_record(read_file(output));
    ASSERT_EQ(count_sweeps(heard), 5) << "one sweep per message: send, post, send command, the "
                                         "program's own post, post";
    ASSERT_EQ(heard.titles.size(), 8u);
    uint64_t sweep_end[5];
    for (int i = 0; i < 5; ++i) sweep_end[i] = heard.tones[i * 99 + 98].first + 10'000;
    EXPECT_EQ(heard.titles[0].first, sweep_end[2]) << "~Send message: its sweep, then the titles";
    EXPECT_EQ(heard.titles[3].second, "This is a test");
    EXPECT_LE(heard.titles[7].first, heard.tones[3 * 99].first) << "~Post message: titles first";
    EXPECT_EQ(heard.titles[7].second, "This is a test");
    EXPECT_GE(heard.tones[4 * 99].first, sweep_end[3]) << "the last post comes after the program's own";
}

TEST_F(IpcTest, PmmsgListsPostsAndSendsByClass) {
    std::string output = output_path();
    Child tamsel11("tamsel11", output);
    ASSERT_GT(tamsel11.pid, 0);
    tamsel11.window("TamselClass");
    auto run = [](const std::string& arguments, std::string& out) { return run_pmmsg(arguments, out); };
    std::string out, pid = std::to_string(tamsel11.pid);
    EXPECT_EQ(run("list", out), 0);
    EXPECT_NE(out.find("TamselClass"), std::string::npos) << out;
    EXPECT_NE(out.find("\"Tamsel 11 for Quarlow!\""), std::string::npos) << out;
    EXPECT_EQ(run("post --pid " + pid + " --class TamselClass 0x1001", out), 0) << out;
    EXPECT_EQ(run("send --pid " + pid + " --class TamselClass WM_USER+1", out), 0) << out;
    EXPECT_EQ(out, "0 (0x00000000)\n");
    EXPECT_EQ(run("post --pid " + pid + " --class NoSuchClass 0x1001", out), 1);
    EXPECT_NE(out.find("no window"), std::string::npos) << out;
    EXPECT_EQ(run("post --pid " + pid + " --class TamselClass 0x000A", out), 1) << "WM_SETWINDOWPARAMS";
    EXPECT_NE(out.find("plain numbers"), std::string::npos) << out;
    EXPECT_EQ(run("post --class TamselClass", out), 2) << "no message";
    EXPECT_EQ(run("post --pid " + pid + " --text \"Tamsel 11 for Quarlow!\" WM_CLOSE", out), 0) << out;
    EXPECT_EQ(tamsel11.wait_exit(), 0);
    EXPECT_EQ(count_sweeps(parse_record(read_file(output))), 2);
}

TEST_F(IpcTest, AReceiverThatExitsDuringASendReleasesTheSenderWithAFailure) {
    Child receiver("exit-on-send");
    ASSERT_GT(receiver.pid, 0);
    ipc::RemoteWindow window = receiver.window("IpcExit");
    ASSERT_TRUE(ipc::is_remote_handle(window.handle));
    // What may point into our memory never leaves the process.
    int local = 0;
    EXPECT_FALSE(WinPostMsg(window.handle, WM_USER, MPFROMP(&local), nullptr));
    EXPECT_EQ(WinGetLastError(hab) & 0xFFFF, ERRORID(PMERR_INVALID_PARAMETER));
    EXPECT_EQ(WinSendMsg(window.handle, WM_SETWINDOWPARAMS, nullptr, nullptr), nullptr);
    EXPECT_EQ(WinGetLastError(hab) & 0xFFFF, ERRORID(PMERR_INVALID_PARAMETER));
    EXPECT_EQ(WinSendMsg(window.handle, kExitNow, MPFROMLONG(1), nullptr), nullptr);
    EXPECT_EQ(WinGetLastError(hab) & 0xFFFF, ERRORID(PMERR_RECEIVER_GONE));
    EXPECT_EQ(receiver.wait_exit(), 7) << "it ended inside the handler";
    // Its handle now leads nowhere.
    EXPECT_FALSE(WinPostMsg(window.handle, WM_USER, nullptr, nullptr));
    EXPECT_EQ(WinGetLastError(hab) & 0xFFFF, ERRORID(PMERR_RECEIVER_GONE));
}

// ---- Within this process: order, the message filter, malformed requests --------------------

TEST_F(IpcTest, APostFromOutsideQueuesBetweenTheProgramsOwnPosts) {
    HWND window = own_window();
    ASSERT_NE(window, NULLHANDLE);
    WinPostMsg(window, WM_USER + 1, nullptr, nullptr);
    ASSERT_EQ(ipc::post_to_process(getpid(), window, WM_USER + 2, 5, 0xFFFFFFFFu), ipc::Status::Ok);
    WinPostMsg(window, WM_USER + 3, nullptr, nullptr);
    QMSG qmsg;
    for (ULONG expected : {WM_USER + 1, WM_USER + 2, WM_USER + 3}) {
        ASSERT_TRUE(WinPeekMsg(hab, &qmsg, NULLHANDLE, 0, 0, PM_REMOVE));
        EXPECT_EQ(qmsg.msg, expected);
        if (expected == WM_USER + 2) {
            EXPECT_EQ(LONGFROMMP(qmsg.mp1), 5u);
            EXPECT_EQ(LONGFROMMP(qmsg.mp2), 0xFFFFFFFFu);
        }
    }
    // Our own windows are listed with their own handles.
    bool listed = false;
    for (const auto& own : ipc::list_windows().windows) listed |= own.handle == window && own.text == "own";
    EXPECT_TRUE(listed);
}

TEST_F(IpcTest, OnlyMessagesOfPlainNumbersCross) {
    HWND window = own_window();
    struct Case {
        ULONG msg;
        bool crosses;
    } cases[] = {{WM_USER, true},
                 {WM_USER + 0x7FFF, true},
                 {WM_COMMAND, true},
                 {WM_CLOSE, true},
                 {WM_CHAR, true},
                 {WM_SETWINDOWPARAMS, false},
                 {WM_QUERYWINDOWPARAMS, false},
                 {WM_CREATE, false},
                 {WM_PAINT, false},
                 {WM_ERASEBACKGROUND, false},
                 {win::WMP_MENU_MNEMONIC, false},
                 {0x0024, false}};  // a system message that nothing here sends
    for (const Case& c : cases) {
        SCOPED_TRACE(c.msg);
        ipc::Status status = ipc::post_to_process(getpid(), window, c.msg, 0, 0);
        EXPECT_EQ(status, c.crosses ? ipc::Status::Ok : ipc::Status::NotNumbers);
    }
    EXPECT_EQ(ipc::post_to_process(getpid(), window | 0x0FFF0000, WM_USER, 0, 0), ipc::Status::WindowGone);
    EXPECT_EQ(ipc::post_to_process(getpid(), HWND_DESKTOP, WM_USER, 0, 0), ipc::Status::WindowGone);
}

TEST_F(IpcTest, MalformedRequestsAreRefusedAndTheReceiverCarriesOn) {
    HWND window = own_window();
    struct Case {
        const char* what;
        std::vector<uint32_t> words;  // as written; shorter than a request means cut off
        bool answered;
    } cases[] = {
        {"wrong magic", {0xDEADBEEF, 0x00020001, window, WM_USER, 0, 0, 0}, true},
        {"wrong version", {0x47534D54, 0x00020009, window, WM_USER, 0, 0, 0}, true},
        {"unknown kind", {0x47534D54, 0x00090001, window, WM_USER, 0, 0, 0}, true},
        {"reserved word set", {0x47534D54, 0x00020001, window, WM_USER, 0, 0, 1}, true},
        {"list with a window", {0x47534D54, 0x00010001, window, 0, 0, 0, 0}, true},
        {"cut off", {0x47534D54, 0x00020001, window}, false},
        {"nothing", {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int fd = connect_raw();
        ASSERT_GE(fd, 0);
        ASSERT_EQ(write(fd, c.words.data(), c.words.size() * 4), ssize_t(c.words.size() * 4));
        shutdown(fd, SHUT_WR);
        uint32_t reply[5] = {};  // magic, version and kind, status, result, count
        ssize_t n = recv(fd, reply, sizeof reply, MSG_WAITALL);
        close(fd);
        if (c.answered) {
            ASSERT_EQ(n, ssize_t(sizeof reply));
            EXPECT_EQ(reply[2], uint32_t(ipc::Status::Refused));
        } else {
            EXPECT_EQ(n, 0) << "closed without an answer";
        }
    }
    QMSG qmsg;
    EXPECT_FALSE(WinPeekMsg(hab, &qmsg, NULLHANDLE, 0, 0, PM_NOREMOVE)) << "nothing was posted";
    EXPECT_EQ(ipc::post_to_process(getpid(), window, WM_USER, 0, 0), ipc::Status::Ok) << "still serving";
}

// ---- Another user -----------------------------------------------------------------------------

// In a child running as `nobody`: 0 when the listener gave nothing, 10 + errno when the
// connection itself failed, 1 when an answer came back.
int try_as_nobody(const char* path) {
    pid_t pid = fork();
    if (pid == 0) {
        if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path, sizeof address.sun_path - 1);
        int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) _exit(10 + errno);
        uint32_t list[7] = {0x47534D54, 0x00010001, 0, 0, 0, 0, 0};
        (void)!send(fd, list, sizeof list, MSG_NOSIGNAL);  // the listener may have hung up already
        char reply[20];
        _exit(recv(fd, reply, sizeof reply, MSG_WAITALL) > 0 ? 1 : 0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(IpcTest, AnotherUserGetsNothing) {
    if (geteuid() != 0) GTEST_SKIP() << "running as another user needs root; not checked";
    own_window();
    std::string error;
    std::string directory = ipc::socket_directory(error);
    std::string path = directory + "/" + std::to_string(getpid()) + ".sock";
    EXPECT_EQ(try_as_nobody(path.c_str()), 10 + EACCES) << "the directory keeps others out";
    // Even with the directory opened by mistake, the listener checks who connects.
    const char* runtime = getenv("XDG_RUNTIME_DIR");
    for (const char* opened : {runtime, directory.c_str()}) chmod(opened, 0711);
    chmod(path.c_str(), 0777);
    int result = try_as_nobody(path.c_str());
    chmod(path.c_str(), 0755);
    for (const char* closed : {runtime, directory.c_str()}) chmod(closed, 0700);
    EXPECT_EQ(result, 0) << "connected, but no answer";
}

TEST(IpcDirectory, AnUnsafeSocketDirectoryIsRefused) {
    std::string saved = getenv("XDG_RUNTIME_DIR");
    char base[] = "/tmp/ipc-dir-XXXXXX";
    ASSERT_NE(mkdtemp(base), nullptr);
    setenv("XDG_RUNTIME_DIR", base, 1);
    std::string tamsel = std::string(base) + "/tamsel", error;
    EXPECT_EQ(ipc::socket_directory(error), tamsel) << "created when missing";
    struct stat info {};
    ASSERT_EQ(stat(tamsel.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    chmod(tamsel.c_str(), 0755);
    EXPECT_EQ(ipc::socket_directory(error), "");
    EXPECT_NE(error.find("open to other users"), std::string::npos) << error;
    rmdir(tamsel.c_str());
    ASSERT_EQ(symlink("/tmp", tamsel.c_str()), 0);
    error.clear();
    EXPECT_EQ(ipc::socket_directory(error), "") << "a link to someone else's directory";
    EXPECT_NE(error.find("not a directory"), std::string::npos) << error;
    unlink(tamsel.c_str());
    rmdir(base);
    setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
}

// ---- Requests that could hold the channel ---------------------------------------------------

// A system command or a key sent from outside could start a loop that waits for the user
// (moving the frame from the keyboard, the system menu, menu mode) inside the send: it is
// posted instead, the sender learns so at once, and the program goes on serving others.
TEST_F(IpcTest, ASendThatCouldWaitForTheUserIsPostedInstead) {
    Child tamsel11("tamsel11", output_path());
    ASSERT_GT(tamsel11.pid, 0);
    ipc::RemoteWindow client = tamsel11.window("TamselClass");
    ipc::RemoteWindow frame = tamsel11.window("#1");
    uint32_t result = 1;
    for (uint32_t command : {uint32_t(SC_MOVE), uint32_t(SC_SYSMENU)})
        EXPECT_EQ(ipc::send_to_process(tamsel11.pid, frame.window, WM_SYSCOMMAND, command, 0, result),
                  ipc::Status::SentAsPost);
    EXPECT_EQ(ipc::send_to_process(tamsel11.pid, frame.window, WM_CHAR, KC_VIRTUALKEY, uint32_t(VK_F10) << 16,
                                   result),
              ipc::Status::SentAsPost);
    EXPECT_EQ(result, 0u);
    // Through WinSendMsg it is no failure either.
    EXPECT_EQ(WinSendMsg(frame.handle, WM_SYSCOMMAND, MPFROMSHORT(SC_MOVE), nullptr), nullptr);
    EXPECT_EQ(WinGetLastError(hab), 0u);
    // The program, in its keyboard move now, still answers everyone else.
    EXPECT_EQ(ipc::post_to_process(tamsel11.pid, client.window, WM_USER + 1, 0, 0), ipc::Status::Ok);
    EXPECT_EQ(ipc::send_to_process(tamsel11.pid, client.window, WM_USER + 1, 0, 0, result), ipc::Status::Ok);
    std::string out;
    EXPECT_EQ(
        run_pmmsg("send --pid " + std::to_string(tamsel11.pid) + " --class '#1' WM_SYSCOMMAND 0x8001", out),
        0);
    EXPECT_NE(out.find("posted instead of sent"), std::string::npos) << out;
}

// The listener waits for all connections at once, with a deadline for a whole request: a
// crowd of idle connections and a peer that trickles its bytes hold up nobody, and the
// trickler is dropped at the deadline rather than served at its own pace.
TEST_F(IpcTest, IdleAndTricklingPeersHoldUpNobody) {
    HWND window = own_window();
    std::vector<int> idle;
    for (int i = 0; i < 300; ++i) {
        int fd = connect_raw();
        ASSERT_GE(fd, 0);
        idle.push_back(fd);
    }
    int trickler = connect_raw();
    ASSERT_GE(trickler, 0);
    EXPECT_EQ(ipc::post_to_process(getpid(), window, WM_USER + 3, 0, 0), ipc::Status::Ok);
    ipc::ListResult list = ipc::list_windows();
    EXPECT_TRUE(list.problems.empty()) << list.problems.front();
    // One byte every 300 ms would take 8.4 s for a request; the listener hangs up first.
    const uint32_t request[7] = {0x47534D54, 0x00020001, window, WM_USER + 4, 0, 0, 0};
    auto* bytes = reinterpret_cast<const char*>(request);
    size_t sent = 0;
    for (; sent < sizeof request; ++sent) {
        if (send(trickler, bytes + sent, 1, MSG_NOSIGNAL) != 1) break;
        pollfd hung_up{trickler, POLLIN, 0};
        if (poll(&hung_up, 1, 300) > 0) break;  // closed (an answer would need the whole request)
    }
    char reply[20];
    EXPECT_EQ(recv(trickler, reply, sizeof reply, 0), 0) << "closed without an answer";
    EXPECT_LT(sent, sizeof request) << "the whole request was taken, at the peer's pace";
    close(trickler);
    for (int fd : idle) close(fd);
    QMSG qmsg;
    ASSERT_TRUE(WinPeekMsg(hab, &qmsg, NULLHANDLE, 0, 0, PM_REMOVE));
    EXPECT_EQ(qmsg.msg, WM_USER + 3);
    EXPECT_FALSE(WinPeekMsg(hab, &qmsg, NULLHANDLE, 0, 0, PM_REMOVE)) << "the trickled post is not made";
}

// A stopped program does not answer; that is not the same as a program that ended, and the
// message, queued by the kernel, is handled once it runs again.
TEST_F(IpcTest, NoAnswerInTimeIsToldApartFromAnEndedProgram) {
    std::string output = output_path();
    Child tamsel11("tamsel11", output);
    ASSERT_GT(tamsel11.pid, 0);
    ipc::RemoteWindow client = tamsel11.window("TamselClass");
    ASSERT_EQ(kill(tamsel11.pid, SIGSTOP), 0);
    for (std::string stat; stat.find(") T ") == std::string::npos;) {  // stopped, all its threads
        stat = read_file("/proc/" + std::to_string(tamsel11.pid) + "/stat");
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_FALSE(WinPostMsg(client.handle, WM_DEMO_BEEP, nullptr, nullptr));
    EXPECT_EQ(WinGetLastError(hab) & 0xFFFF, ERRORID(PMERR_NO_ANSWER));
    ASSERT_EQ(kill(tamsel11.pid, SIGCONT), 0);
    EXPECT_EQ(
        ipc::describe(ipc::Status::TimedOut),
        std::string(
            "the program did not answer in time (it may be stopped or busy); the message may still arrive"));
    EXPECT_TRUE(WinPostMsg(client.handle, WM_CLOSE, nullptr, nullptr));
    EXPECT_EQ(tamsel11.wait_exit(), 0);
    EXPECT_EQ(count_sweeps(parse_record(read_file(output))), 1) << "the post that timed out arrived, once";
}

// WM_QUIT, which a program may always post to itself, comes from outside only while the queue
// has room, like any other message.
TEST_F(IpcTest, QuitsFromOutsideObeyTheQueuesBound) {
    HWND window = own_window();
    int accepted = 0, full = 0;
    for (int i = 0; i < 400; ++i) {
        ipc::Status status = ipc::post_to_process(getpid(), window, WM_QUIT, 0, 0);
        accepted += status == ipc::Status::Ok;
        full += status == ipc::Status::QueueFull;
    }
    EXPECT_EQ(accepted, 256) << "the default queue size";
    EXPECT_EQ(full, 400 - 256);
    QMSG qmsg;
    while (WinPeekMsg(hab, &qmsg, NULLHANDLE, 0, 0, PM_REMOVE)) {
    }
    EXPECT_TRUE(WinPostMsg(window, WM_QUIT, nullptr, nullptr)) << "the program's own quit is not affected";
}

// ---- What reaches the terminal -------------------------------------------------------------

TEST_F(IpcTest, PmmsgShowsOtherProgramsTextsWithoutControlCharacters) {
    const char* evil = "Evil\x1b]2;owned\x07\xc2\x9b";  // the last: CSI as a C1 control in UTF-8
    WinRegisterClass(hab, evil, WinDefWindowProc, 0, 0);
    ASSERT_TRUE(WinCreateWindow(HWND_DESKTOP, evil, "a\x1b[2Jb", 0, 0, 0, 10, 10, NULLHANDLE, HWND_TOP, 1,
                                nullptr, nullptr));
    std::string out;
    EXPECT_EQ(run_pmmsg("list", out), 0);
    EXPECT_EQ(out.find('\x1b'), std::string::npos) << out;
    EXPECT_EQ(out.find('\x07'), std::string::npos) << out;
    EXPECT_EQ(out.find("\xc2\x9b"), std::string::npos) << "C1 CSI, as UTF-8";
    EXPECT_NE(out.find("Evil\\x1B]2;owned\\x07\\u009B"), std::string::npos) << out;
    EXPECT_NE(out.find("\"a\\x1B[2Jb\""), std::string::npos) << out;
}

TEST(IpcDirectory, APathTooLongForSocketNamesIsSaid) {
    std::string base = "/tmp/ipc-long-" + std::to_string(getpid()) + "/" + std::string(100, 'x');
    std::filesystem::create_directories(base);
    std::filesystem::permissions(base, std::filesystem::perms::owner_all);
    std::string out;
    EXPECT_EQ(run_pmmsg("list", out, "XDG_RUNTIME_DIR=" + base), 1);
    EXPECT_NE(out.find("too long a path for socket names"), std::string::npos) << out;
    std::filesystem::remove_all("/tmp/ipc-long-" + std::to_string(getpid()));
}

// Without XDG_RUNTIME_DIR the channel uses abstract socket names, so there is no shared
// directory for another user to create first. As root the check runs as `nobody`, with
// /tmp/tamsel-65534 already taken by root, the squat that used to switch the channel off.
TEST(IpcDirectory, WithoutARuntimeDirectoryNoOtherUserCanSwitchTheChannelOff) {
    bool as_nobody = geteuid() == 0;
    const std::string squatted = "/tmp/tamsel-65534";
    bool made = as_nobody && mkdir(squatted.c_str(), 0755) == 0;
    Child other("tamsel11", "/dev/null", "XDG_RUNTIME_DIR");
    ASSERT_GT(other.pid, 0);
    setenv("TAMSEL_IPC_TEST_AS_NOBODY", as_nobody ? "1" : "0", 1);
    Child check("abstract-channel", "", "XDG_RUNTIME_DIR");
    unsetenv("TAMSEL_IPC_TEST_AS_NOBODY");
    EXPECT_EQ(check.wait_exit(), 0) << "its own window listed and posted to through the channel";
    // This process (with a runtime directory) does not see the abstract channel; without one it does.
    std::string saved = getenv("XDG_RUNTIME_DIR");
    unsetenv("XDG_RUNTIME_DIR");
    bool found = false;
    for (auto deadline = std::chrono::steady_clock::now() + 10s;
         !found && std::chrono::steady_clock::now() < deadline;) {
        for (const auto& window : ipc::list_windows().windows) found |= window.pid == uint32_t(other.pid);
        if (!found) std::this_thread::sleep_for(20ms);
    }
    setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
    EXPECT_TRUE(found) << "a program of the same user is found by its abstract name";
    if (made) rmdir(squatted.c_str());
}

// Anyone may bind an abstract name that looks like a listener of ours. Decoys whose queues
// are kept full, named for a program of ours, for pid 1 and for no process at all, are
// neither listed nor waited on, and do not keep a post from the program they name. As root
// the decoys belong to `nobody`, as another user's would.
TEST(IpcDirectory, DecoyNamesWithoutARuntimeDirectoryAreNeitherListedNorWaitedOn) {
    Child program("tamsel11", "/dev/null", "XDG_RUNTIME_DIR");
    ASSERT_GT(program.pid, 0);
    uint32_t nobody = 4194000;  // above the pids this machine hands out, or at least not running
    while (kill(pid_t(nobody), 0) == 0) ++nobody;
    std::string ready = std::string(getenv("XDG_RUNTIME_DIR")) + "/decoys-ready";
    setenv("TAMSEL_IPC_TEST_DECOYS",
           (std::to_string(getuid()) + " 1 " + std::to_string(nobody) + " " + std::to_string(program.pid))
               .c_str(),
           1);
    Child decoys("decoys", ready);
    unsetenv("TAMSEL_IPC_TEST_DECOYS");
    for (auto deadline = std::chrono::steady_clock::now() + 10s;
         read_file(ready).empty() && std::chrono::steady_clock::now() < deadline;)
        std::this_thread::sleep_for(10ms);
    ASSERT_EQ(read_file(ready), "ready\n") << "the decoys were not made";

    std::string saved = getenv("XDG_RUNTIME_DIR");
    unsetenv("XDG_RUNTIME_DIR");
    ipc::ListResult list;
    ipc::RemoteWindow client;
    for (auto deadline = std::chrono::steady_clock::now() + 10s;
         !client.handle && std::chrono::steady_clock::now() < deadline;) {
        list = ipc::list_windows();
        for (const auto& window : list.windows)
            if (window.pid == uint32_t(program.pid) && window.class_name == "TamselClass") client = window;
    }
    ipc::Status to_pid_1 = ipc::post_to_process(1, 1, WM_USER, 0, 0);
    ipc::Status to_nobody = ipc::post_to_process(nobody, 1, WM_USER, 0, 0);
    ipc::Status to_program = ipc::post_to_process(uint32_t(program.pid), client.window, WM_USER, 0, 0);
    setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);

    EXPECT_NE(client.handle, NULLHANDLE) << "the program is listed beside a decoy of its own pid";
    for (const std::string& problem : list.problems)
        EXPECT_TRUE(problem.find("process 1:") == std::string::npos &&
                    problem.find("process " + std::to_string(nobody)) == std::string::npos)
            << problem;
    for (const auto& window : list.windows)
        EXPECT_TRUE(window.pid != 1 && window.pid != nobody) << window.pid;
    EXPECT_EQ(to_pid_1, ipc::Status::NoSuchProcess);
    EXPECT_EQ(to_nobody, ipc::Status::NoSuchProcess);
    EXPECT_EQ(to_program, ipc::Status::Ok);
}

// ---- The receivers' side ----------------------------------------------------------------------

int run_tamsel11(const char* output) {
    auto owned = std::make_unique<host::HeadlessHost>();
    host::HeadlessHost* desktop = owned.get();
    desktop->set_end_of_script(host::EndOfScript::KeepWaiting);
    desktop->set_stuck_handler([] { _exit(3); }, 30s);  // forgotten by its test
    host::install(std::move(owned));
    int result = tamsel11_main();
    std::ofstream record(output);
    for (const auto& tone : desktop->tones())
        record << "tone " << tone.start_us << " " << tone.frequency_hz << "\n";
    for (const auto& title : desktop->titles())
        record << "title " << title.time_us << " " << title.title << "\n";
    return result == TRUE ? 0 : 1;
}

MRESULT EXPENTRY ExitProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    if (msg == kExitNow) _exit(7);
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

int run_exit_on_send() {
    host::install(std::make_unique<host::HeadlessHost>());
    HAB hab = WinInitialize(0);
    WinCreateMsgQueue(hab, 0);
    WinRegisterClass(hab, "IpcExit", ExitProc, 0, 0);
    WinCreateWindow(HWND_DESKTOP, "IpcExit", "", 0, 0, 0, 10, 10, NULLHANDLE, HWND_TOP, 1, nullptr, nullptr);
    QMSG qmsg;
    auto deadline = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < deadline && WinGetMsg(hab, &qmsg, NULLHANDLE, 0, 0))
        WinDispatchMsg(hab, &qmsg);
    return 3;
}

// Lists and posts to a window of its own through the channel: 0 when both work.
int run_abstract_channel() {
    if (getenv("TAMSEL_IPC_TEST_AS_NOBODY") && std::string(getenv("TAMSEL_IPC_TEST_AS_NOBODY")) == "1" &&
        (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0))
        return 2;
    host::install(std::make_unique<host::HeadlessHost>());
    HAB hab = WinInitialize(0);
    WinCreateMsgQueue(hab, 0);
    WinRegisterClass(hab, "IpcAbstract", WinDefWindowProc, 0, 0);
    HWND own = WinCreateWindow(HWND_DESKTOP, "IpcAbstract", "", 0, 0, 0, 10, 10, NULLHANDLE, HWND_TOP, 1,
                               nullptr, nullptr);
    bool listed = false;
    for (const auto& window : ipc::list_windows().windows) listed |= window.handle == own;
    if (!listed) return 4;
    if (ipc::post_to_process(getpid(), own, WM_USER, 0, 0) != ipc::Status::Ok) return 5;
    QMSG qmsg;
    if (!WinPeekMsg(hab, &qmsg, NULLHANDLE, 0, 0, PM_REMOVE) || qmsg.msg != WM_USER) return 6;
    WinTerminate(hab);
    return 0;
}

// Binds a decoy for each pid in TAMSEL_IPC_TEST_DECOYS ("<uid> <pid>..."), its queue of
// connections full, and says so in the file TAMSEL_IPC_TEST_OUT; then waits to be killed. As
// root it is `nobody` once the file is open.
int run_decoys(const char* ready) {
    std::ofstream said(ready);  // opened while it may still write there
    if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)) return 2;
    std::istringstream words(getenv("TAMSEL_IPC_TEST_DECOYS"));
    std::string uid, pid;
    words >> uid;
    std::vector<int> kept;
    while (words >> pid) {
        std::string name = "tamsel-" + uid + "/" + pid + ".decoy";
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path + 1, name.data(), name.size());
        auto length = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + name.size());
        int listener = socket(AF_UNIX, SOCK_STREAM, 0);
        if (bind(listener, reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(listener, 0) != 0)
            return 3;
        for (int filler = 0; filler < 2; ++filler) {  // one fills a queue of 0; the second finds it full
            int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
            connect(fd, reinterpret_cast<sockaddr*>(&address), length);
            kept.push_back(fd);
        }
        kept.push_back(listener);
    }
    said << "ready" << std::endl;
    for (;;) pause();
}

}  // namespace
}  // namespace pm::test

int main(int argc, char** argv) {
    if (const char* role = getenv("TAMSEL_IPC_TEST_ROLE")) {
        if (std::string(role) == "tamsel11") return pm::test::run_tamsel11(getenv("TAMSEL_IPC_TEST_OUT"));
        if (std::string(role) == "exit-on-send") return pm::test::run_exit_on_send();
        if (std::string(role) == "abstract-channel") return pm::test::run_abstract_channel();
        if (std::string(role) == "decoys") return pm::test::run_decoys(getenv("TAMSEL_IPC_TEST_OUT"));
        return 2;
    }
    // A socket directory of this run's own, inherited by its receivers.
    char runtime[] = "/tmp/ipc-test-XXXXXX";
    if (!mkdtemp(runtime)) return 2;
    setenv("XDG_RUNTIME_DIR", runtime, 1);
    testing::InitGoogleTest(&argc, argv);
    int result = RUN_ALL_TESTS();
    std::filesystem::remove_all(runtime);
    return result;
}
