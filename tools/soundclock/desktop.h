// A private X server (Xvfb, on a display it picks itself) with one program on it, and the
// program's title as the X server announces it: every change of the window's WM_NAME comes as a
// PropertyNotify, stamped on CLOCK_MONOTONIC as the event is read (the server's own delay and
// ours, well under a millisecond, are in the stamp).
#pragma once

#include <X11/Xlib.h>
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace soundclock {

struct TitleChange {
    uint64_t time_us;
    std::string title;
};

struct ThreadCounters {
    uint64_t cpu_ns = 0;    // time on a processor, all threads
    uint64_t switches = 0;  // voluntary and involuntary context switches, all threads
};

class Desktop {
public:
    // Starts Xvfb on a display number it picks itself; throws when it cannot.
    Desktop();
    ~Desktop();
    Desktop(const Desktop&) = delete;
    Desktop& operator=(const Desktop&) = delete;

    // Starts `executable` on this display with `environment` added to ours (for instance its
    // sound going to a file through SDL's disk driver), and waits up to 10 s for its window
    // titled `title`.
    void start(const std::string& executable, const std::vector<std::string>& environment,
               const std::string& title);
    // Ends the program (closing its window, then a signal if it lingers) and returns its status.
    int stop();

    // Types the keys (xdotool's names) into the program's window.
    void keys(const std::vector<std::string>& names);
    // Presses and releases one key (an X key symbol name such as "s" or "Return") through the
    // XTest extension, straight into the focused window; returns when the press was sent.
    uint64_t press(const std::string& name);
    // Reads title changes until `text` has been seen `count` times in all, or `timeout_ms`.
    bool wait_for_title(const std::string& text, size_t count, int timeout_ms);
    // Reads title changes for `milliseconds` (so none is stamped late).
    void watch_for(int milliseconds);
    const std::vector<TitleChange>& titles() const { return titles_; }

    ThreadCounters counters() const;

private:
    void start_server();
    void read_events(int timeout_ms);
    std::string current_title();

    pid_t server_ = -1;
    pid_t program_ = -1;
    std::string display_name_;
    Display* display_ = nullptr;
    Window window_ = 0;
    std::vector<TitleChange> titles_;
};

}  // namespace soundclock
