// Where TAMSEL_TRACE=FILE writes: a file made new and private, never a link's target or another
// user's file; a file that cannot be written or fills up is said once on stderr; and the names
// it prints cannot drive the terminal.
//
// The trace's settings are read once per process, so each case runs in a child of its own,
// forked before this process has traced anything; the child's stderr goes to a file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include <pm.h>

#include "host/headless/headless_host.h"
#include "host/program_name.h"
#include "pmwin/trace.h"
#include "temp_directory.h"

namespace pm::test {
namespace {

std::string read_file(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

class TraceFile : public TempDirectoryTest {
protected:
    void SetUp() override {
        TempDirectoryTest::SetUp();
        // Sticky and open to all, like /tmp, so another user may plant files here.
        ::chmod(directory_.c_str(), 01777);
    }

    // Runs `body` in a child with TAMSEL_TRACE set to `setting`; returns what it said on stderr.
    std::string in_child(const std::string& setting, const std::function<void()>& body) {
        std::string errors = directory_ + "/stderr.txt";
        pid_t pid = ::fork();
        if (pid == 0) {
            int fd = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(fd, 2);
            ::setenv("TAMSEL_TRACE", setting.c_str(), 1);
            ::alarm(10);  // a trace that waits on a pipe must not hang the test
            body();
            std::fflush(nullptr);
            _exit(0);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child ended with " << status;
        std::string said = read_file(errors);
        ::unlink(errors.c_str());
        return said;
    }
    static void trace_some(int records = 1) {
        for (int i = 0; i < records; ++i) win::trace_call("WinLoadMenu");
    }
};

TEST_F(TraceFile, IsMadeNewAndPrivateOrEmptiedWhenItIsOurs) {
    std::string path = directory_ + "/trace.txt";
    EXPECT_EQ(in_child(path, [] { trace_some(); }), "");
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_NE(read_file(path).find("WinLoadMenu"), std::string::npos);
    // Our own earlier trace is emptied and written again.
    std::ofstream(path) << "old text\n";
    EXPECT_EQ(in_child(path, [] { trace_some(); }), "");
    EXPECT_EQ(read_file(path).find("old text"), std::string::npos);
    EXPECT_NE(read_file(path).find("WinLoadMenu"), std::string::npos);
}

// A link planted at the name (by another user, in a shared directory) is not followed: what it
// points to keeps its contents, and the trace goes to stderr with one line that says why.
TEST_F(TraceFile, NeverWritesThroughALink) {
    std::string victim = directory_ + "/victim.txt", link = directory_ + "/trace.txt";
    std::ofstream(victim) << "keep me\n";
    ASSERT_EQ(::symlink(victim.c_str(), link.c_str()), 0);
    std::string said = in_child(link, [] { trace_some(); });
    EXPECT_EQ(read_file(victim), "keep me\n");
    EXPECT_EQ(said.find(std::string(pm::host::program_name()) + ": cannot write the trace to " + link +
                        " (it is a symbolic link"),
              0u)
        << said;
    EXPECT_NE(said.find("WinLoadMenu"), std::string::npos) << "written to stderr instead";
}

TEST_F(TraceFile, AnotherUsersFileIsNotWritten) {
    if (::geteuid() != 0) GTEST_SKIP() << "making a file of another user needs root; not checked";
    std::string planted = directory_ + "/trace.txt";
    std::ofstream(planted) << "theirs\n";
    ::chmod(planted.c_str(), 0666);
    ASSERT_EQ(::chown(planted.c_str(), 65534, 65534), 0);
    std::string said = in_child(planted, [] { trace_some(); });
    EXPECT_EQ(read_file(planted), "theirs\n") << "our trace would be readable by them";
    EXPECT_NE(said.find("(it belongs to another user)"), std::string::npos) << said;
}

// A pipe that nobody reads is refused at once rather than waited on.
TEST_F(TraceFile, APipeWithoutAReaderIsRefusedAtOnce) {
    std::string fifo = directory_ + "/fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::string said = in_child(fifo, [] { trace_some(); });
    EXPECT_EQ(said.find(std::string(pm::host::program_name()) + ": cannot write the trace to " + fifo +
                        " (it is a pipe that nobody reads)"),
              0u)
        << said;
}

// A full disk: said once, not a line per record, and the program goes on.
TEST_F(TraceFile, AWriteThatFailsIsSaidOnce) {
    std::string said = in_child("/dev/full", [] { trace_some(50); });
    EXPECT_EQ(said, std::string(pm::host::program_name()) +
                        ": the trace could not be written to /dev/full (No space left on device); the rest "
                        "of it is lost\n");
}

// Class names and window texts are the program's data: shown, not obeyed by the terminal.
TEST_F(TraceFile, NamesAreShownWithoutControlCharacters) {
    std::string said = in_child("1", [] {
        host::install(std::make_unique<host::HeadlessHost>());
        HAB hab = WinInitialize(0);
        WinCreateMsgQueue(hab, 0);
        WinRegisterClass(hab, "Evil\x1b]0;owned\x07", WinDefWindowProc, 0, 0);
        HWND hwnd = WinCreateWindow(HWND_DESKTOP, "Evil\x1b]0;owned\x07", "text\x1b[2J", 0, 0, 0, 5, 5,
                                    NULLHANDLE, HWND_TOP, 1, nullptr, nullptr);
        WinSendMsg(hwnd, WM_USER, nullptr, nullptr);
        EXPECT_EQ(win::window_name(hwnd).find('\x1b'), std::string::npos);
        WinDestroyWindow(hwnd);
        WinTerminate(hab);
    });
    EXPECT_NE(said.find("WM_USER"), std::string::npos) << said;
    EXPECT_EQ(said.find('\x1b'), std::string::npos) << said;
    EXPECT_EQ(said.find('\x07'), std::string::npos) << said;
}

// A thread that ends without tearing down has its windows destroyed as it goes; that is traced
// like any other destruction, the thread's own trace state still there for it.
TEST_F(TraceFile, AThreadThatEndsWithoutTearingDownIsTracedToTheEnd) {
    std::string path = directory_ + "/trace.txt";
    EXPECT_EQ(in_child(path,
                       [] {
                           host::install(std::make_unique<host::HeadlessHost>());
                           HAB hab = WinInitialize(0);
                           HMQ hmq = WinCreateMsgQueue(hab, 0);
                           std::thread forgetful([] {
                               HAB other = WinInitialize(0);
                               WinCreateMsgQueue(other, 0);
                               ULONG flags = FCF_TITLEBAR | FCF_SYSMENU;
                               WinCreateStdWindow(HWND_DESKTOP, WS_VISIBLE, &flags, nullptr, "Forgotten", 0,
                                                  NULLHANDLE, 0, nullptr);
                           });
                           forgetful.join();
                           WinDestroyMsgQueue(hmq);
                           WinTerminate(hab);
                       }),
              "");
    std::string trace = read_file(path);
    EXPECT_NE(trace.find("WM_DESTROY to frame \"Forgotten\""), std::string::npos) << trace;
}

}  // namespace
}  // namespace pm::test
