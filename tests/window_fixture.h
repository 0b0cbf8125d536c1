// The window system's test fixtures: a connected thread on a fresh headless desktop, another
// thread with a window of its own, a fresh desktop for a program's real entry routine, and the
// running program's windows as a user finds them. The message recorder and the expected
// sequences are in message_sequence.h.
#pragma once

#include <gtest/gtest.h>
#include <pm.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <memory>
#include <thread>

#include "host/headless/headless_host.h"
#include "message_sequence.h"
#include "pmwin/core.h"
#include "pmwin/menu_window.h"

namespace pm::test {

// The user's keys and the desktop they are pressed on, as the tests name them.
using host::HeadlessHost;
using host::Key;
constexpr uint8_t kAlt = host::ModAlt, kCtrl = host::ModCtrl, kShift = host::ModShift;

// A fresh headless host installed for the test; the thread connected with a queue.
class WindowTest : public ::testing::Test {
public:
    void SetUp() override {
        auto owned = make_desktop();
        desktop = owned.get();
        host::install(std::move(owned));
        hab = WinInitialize(0);
        ASSERT_NE(hab, NULLHANDLE);
        hmq = WinCreateMsgQueue(hab, queue_size);
        ASSERT_NE(hmq, NULLHANDLE);
    }
    void TearDown() override {
        if (hmq) WinDestroyMsgQueue(hmq);
        if (hab) WinTerminate(hab);
    }

    // The dialog or menu loop under test waits for input that its script no longer gives:
    // the test fails, and the host's close button ends the wait.
    void fail_when_stuck(const char* what) {
        desktop->set_stuck_handler(
            [this, what] {
                ADD_FAILURE() << what << " waited for input that never came";
                desktop->close_window();
            },
            std::chrono::seconds(3));
    }

    // The desktop the test runs on; a fixture may put another headless host in its place.
    virtual std::unique_ptr<host::HeadlessHost> make_desktop() {
        return std::make_unique<host::HeadlessHost>(desktop_width, desktop_height);
    }

    // Registers `window_class` with `proc` for the test's thread; the test fails when refused.
    void register_class(PCSZ window_class, PFNWP proc, ULONG style = 0, ULONG window_bytes = 0) {
        ASSERT_TRUE(WinRegisterClass(hab, window_class, proc, style, window_bytes)) << window_class;
    }

    // Registers `client_class` with `proc` (with `class_style`) and opens a standard frame of
    // `flags` and `frame_style` around a client of it, into `frame` and `client`; the test fails
    // when either is missing.
    void open_client_frame(PCSZ client_class, PFNWP proc, ULONG flags, PCSZ title, ULONG frame_style = 0,
                           ULONG class_style = 0, ULONG id = 0) {
        register_class(client_class, proc, class_style);
        frame = WinCreateStdWindow(HWND_DESKTOP, frame_style, &flags, client_class, title, 0, NULLHANDLE, id,
                                   &client);
        ASSERT_NE(frame, NULLHANDLE) << title;
        ASSERT_NE(client, NULLHANDLE) << title;
    }

    int desktop_width = 1024, desktop_height = 768;
    LONG queue_size = 0;
    host::HeadlessHost* desktop = nullptr;
    HAB hab = NULLHANDLE;
    HMQ hmq = NULLHANDLE;
    HWND frame = NULLHANDLE, client = NULLHANDLE;  // open_client_frame's
};

// A window of `window_class` at `parent`'s origin, `width` by `height`, owned by its parent
// unless that is the desktop.
inline HWND plain_window(PCSZ window_class, PCSZ text = "", ULONG id = 1, HWND parent = HWND_DESKTOP,
                         LONG width = 10, LONG height = 10) {
    return WinCreateWindow(parent, window_class, text, 0, 0, 0, width, height,
                           parent == HWND_DESKTOP ? NULLHANDLE : parent, HWND_TOP, id, nullptr, nullptr);
}

// Another thread with an anchor block, a queue and a window of `window_class` (which it
// registers with `proc` first, when one is given), running its message loop until destroyed.
class OtherThread {
public:
    explicit OtherThread(const char* window_class, PFNWP proc = nullptr) {
        thread_ = std::thread([this, window_class, proc] { run(window_class, proc); });
        ready_.get_future().wait();
    }
    ~OtherThread() {
        WinPostMsg(window, WM_QUIT, nullptr, nullptr);
        thread_.join();
    }
    OtherThread(const OtherThread&) = delete;
    OtherThread& operator=(const OtherThread&) = delete;

    HAB hab = NULLHANDLE;
    HMQ hmq = NULLHANDLE;
    HWND window = NULLHANDLE;

private:
    void run(const char* window_class, PFNWP proc) {
        hab = WinInitialize(0);
        hmq = WinCreateMsgQueue(hab, 0);
        if (proc) WinRegisterClass(hab, window_class, proc, 0, 0);
        window = plain_window(window_class, "other", 2);
        ready_.set_value();
        QMSG qmsg;
        while (WinGetMsg(hab, &qmsg, NULLHANDLE, 0, 0)) WinDispatchMsg(hab, &qmsg);
        WinDestroyMsgQueue(hmq);
        WinTerminate(hab);
    }
    std::promise<void> ready_;
    std::thread thread_;
};

// A fresh headless desktop for a program's real entry routine, which the test calls once it has
// scripted the user on `desktop`. A program that does not end fails the test and the process
// instead of hanging them.
class ProgramTest : public ::testing::Test {
public:
    void SetUp() override {
        auto owned = std::make_unique<host::HeadlessHost>();
        desktop = owned.get();
        desktop->set_stuck_handler([] {
            ADD_FAILURE() << "the program did not end";
            std::exit(3);
        });
        host::install(std::move(owned));
    }

    host::HeadlessHost* desktop = nullptr;
};

// The running program's windows as a user finds them: the active window (its frame or its
// dialog), that window's menu bar, the pull-down open from the bar and the cascade open from
// that pull-down; NULLHANDLE where there is none.
inline HWND active_window() {
    return win::active_window();
}
inline HWND menu_bar() {
    return WinWindowFromID(win::active_window(), FID_MENU);
}
inline HWND pull_down() {
    return win::open_submenu_window(menu_bar());
}
inline HWND cascade() {
    return win::open_submenu_window(pull_down());
}

}  // namespace pm::test
