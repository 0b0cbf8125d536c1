// Xvfb, the program under it and its title; see desktop.h.
#include "desktop.h"

#include "audio_clock.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <dirent.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace soundclock {

namespace {

// Forks and runs a program found through PATH, and returns its pid to the parent, which has to
// reap it with waitpid. The environment entries are set in the child alone, so ours stays as it
// was.
pid_t spawn(std::vector<std::string> arguments, const std::vector<std::string>& environment,
            int keep_fd = -1) {
    const pid_t pid = fork();
    if (pid != 0) return pid;
    // putenv keeps the pointer it is given, hence the copy; a later entry for the same name
    // replaces an earlier one.
    for (const std::string& entry : environment) putenv(strdup(entry.c_str()));
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 1);
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    if (keep_fd < 0) {
        freopen("/dev/null", "w", stdout);
    }
    execvp(argv[0], argv.data());
    // Reached only when the exec failed; _exit leaves the stdio buffers and exit handlers
    // inherited from the parent alone.
    _exit(127);
}

void sleep_ms(int milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

// The window's WM_NAME, or an empty string when it has none. Xlib allocates the name, so it is
// copied and then released with XFree.
std::string window_name(Display* display, Window window) {
    char* name = nullptr;
    std::string result;
    if (XFetchName(display, window, &name) && name) result = name;
    if (name) XFree(name);
    return result;
}

}  // namespace

// Xvfb names the display it has taken once it listens; yet on a machine where other servers
// come and go it can be gone again a moment later. Such a start is tried again, three times.
Desktop::Desktop() {
    for (int attempt = 0; attempt < 3 && !display_; ++attempt) {
        // The server of the failed attempt is ended and reaped before start_server() overwrites
        // its pid.
        if (server_ > 0) {
            kill(server_, SIGTERM);
            waitpid(server_, nullptr, 0);
        }
        start_server();
        // Up to 100 tries 20 ms apart, so about 2 s for each server.
        for (int tries = 0; tries < 100 && !display_; ++tries) {
            display_ = XOpenDisplay(display_name_.c_str());
            if (!display_) sleep_ms(20);
        }
    }
    if (!display_)
        throw std::runtime_error("cannot open the display " + display_name_ + " of our Xvfb" +
                                 (waitpid(server_, nullptr, WNOHANG) == server_ ? " (it has ended)" : ""));
}

void Desktop::start_server() {
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("cannot make a pipe");
    server_ = fork();
    if (server_ == 0) {
        close(fds[0]);
        if (!std::getenv("SOUNDCLOCK_VERBOSE")) freopen("/dev/null", "w", stderr);
        const std::string fd = std::to_string(fds[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-noreset", "-nolisten", "tcp", "-screen", "0",
               "1024x768x24", nullptr);
        _exit(127);
    }
    // With our copy of the write end closed, an Xvfb that dies early ends the pipe: poll wakes,
    // read returns 0 and the check below throws without waiting out the 10 s.
    close(fds[1]);
    char number[32] = {};
    pollfd wait{fds[0], POLLIN, 0};
    ssize_t length = poll(&wait, 1, 10'000) == 1 ? read(fds[0], number, sizeof number - 1) : -1;
    close(fds[0]);
    if (length <= 0) throw std::runtime_error("Xvfb did not start (is it installed?)");
    // Xvfb ends the number with a newline, which is cut off here: "99\n" becomes ":99".
    display_name_ = ":" + std::string(number, strcspn(number, "\n"));
}

Desktop::~Desktop() {
    // The program goes first, because stop() sends it keys through the display and so needs both
    // the connection and the server.
    if (program_ > 0) stop();
    if (display_) XCloseDisplay(display_);
    if (server_ > 0) {
        kill(server_, SIGTERM);
        waitpid(server_, nullptr, 0);
    }
}

void Desktop::start(const std::string& executable, const std::vector<std::string>& environment,
                    const std::string& title) {
    // Indexes into titles() start again at 0 with each program; stop() leaves the list alone, so
    // it can still be read after the program has ended.
    titles_.clear();
    std::vector<std::string> all = {"DISPLAY=" + display_name_};
    all.insert(all.end(), environment.begin(), environment.end());
    program_ = spawn({executable}, all);
    // Start-up is not measured: looking every 20 ms is fine here.
    for (int tries = 0; tries < 500 && !window_; ++tries) {
        // Only direct children of the root are looked at, and the title must match exactly.
        Window root = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &children, &count);
        for (unsigned int i = 0; i < count && !window_; ++i) {
            if (window_name(display_, children[i]) == title) window_ = children[i];
        }
        if (children) XFree(children);
        if (!window_) sleep_ms(20);
    }
    if (!window_) throw std::runtime_error("no window titled \"" + title + "\" within 10 s");
    XSelectInput(display_, window_, PropertyChangeMask | StructureNotifyMask);
    // The server has taken the event selection before the title is read, so a change from here on
    // either shows in that first entry or arrives as an event.
    XSync(display_, False);
    titles_.push_back({now_us(), current_title()});
}

// Asks with alt+F4, then polls for about 5 s (250 times 20 ms) before SIGKILL. Returns the exit
// code, or -1 when no program was running or a signal ended it.
int Desktop::stop() {
    if (program_ <= 0) return -1;
    keys({"alt+F4"});
    int status = 0;
    for (int tries = 0; tries < 250; ++tries) {
        if (waitpid(program_, &status, WNOHANG) == program_) break;
        if (tries == 249) {
            kill(program_, SIGKILL);
            waitpid(program_, &status, 0);
        }
        sleep_ms(20);
    }
    program_ = -1;
    // start() searches only while this is 0, so clearing it lets the next program's window be
    // found.
    window_ = 0;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Also gives the window the input focus, which press() relies on: its XTest events go to whichever
// window has it.
void Desktop::keys(const std::vector<std::string>& names) {
    std::vector<std::string> arguments = {"xdotool", "windowfocus", "--sync", std::to_string(window_),
                                          "key",     "--delay",     "60"};
    arguments.insert(arguments.end(), names.begin(), names.end());
    const pid_t pid = spawn(arguments, {"DISPLAY=" + display_name_});
    // Keep reading title changes while the keys go in: they can begin before xdotool ends.
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) read_events(5);
}

uint64_t Desktop::press(const std::string& name) {
    const KeyCode code = XKeysymToKeycode(display_, XStringToKeysym(name.c_str()));
    XTestFakeKeyEvent(display_, code, True, CurrentTime);
    // Waits until the server has handled the press, so the stamp below is taken after it and not
    // while the request sits in Xlib's buffer.
    XSync(display_, False);
    const uint64_t pressed = now_us();
    // The key is held 30 ms, as a hand would, while title changes go on being read and stamped:
    // a release sent with a delay would hold XSync, and a title that came meanwhile (a post's
    // first step comes at once) would be stamped that much late.
    watch_for(30);
    XTestFakeKeyEvent(display_, code, False, CurrentTime);
    XSync(display_, False);
    return pressed;
}

std::string Desktop::current_title() {
    return window_name(display_, window_);
}

void Desktop::read_events(int timeout_ms) {
    pollfd wait{ConnectionNumber(display_), POLLIN, 0};
    // XPending comes first because Xlib may already hold events in its own queue, where poll on
    // the socket would not see them.
    if (XPending(display_) == 0 && poll(&wait, 1, timeout_ms) <= 0) return;
    // One stamp serves everything drained below, taken before the round trips that fetch the
    // titles can add to it.
    const uint64_t stamp = now_us();
    while (XPending(display_) > 0) {
        XEvent event;
        XNextEvent(display_, &event);
        // The event says only that the property changed, so the text is asked for separately.
        // Deletions of the name and the window's structure events are read and dropped.
        if (event.type == PropertyNotify && event.xproperty.atom == XA_WM_NAME &&
            event.xproperty.state == PropertyNewValue) {
            titles_.push_back({stamp, current_title()});
        }
    }
}

// Counts over the whole list since start(), so a caller waiting for a new occurrence passes the
// number already seen plus one. Titles already listed count even with a timeout of 0.
bool Desktop::wait_for_title(const std::string& text, size_t count, int timeout_ms) {
    const uint64_t deadline = now_us() + uint64_t(timeout_ms) * 1000;
    for (;;) {
        size_t seen = 0;
        for (const TitleChange& change : titles_) seen += change.title == text;
        if (seen >= count) return true;
        const uint64_t now = now_us();
        if (now >= deadline) return false;
        // Rounded up so that the last fraction still sleeps: with 400 µs left, 0 + 1 gives a wait
        // of 1 ms instead of a busy loop.
        read_events(int((deadline - now) / 1000) + 1);
    }
}

void Desktop::watch_for(int milliseconds) {
    const uint64_t deadline = now_us() + uint64_t(milliseconds) * 1000;
    // read_events() returns after the first batch of events, so it is called again until the
    // deadline has passed.
    for (uint64_t now = now_us(); now < deadline; now = now_us())
        read_events(int((deadline - now) / 1000) + 1);
}

// From /proc: schedstat's first field (nanoseconds on a processor) and status's two
// ctxt_switches lines, summed over the program's threads.
ThreadCounters Desktop::counters() const {
    ThreadCounters total;
    const std::string tasks = "/proc/" + std::to_string(program_) + "/task";
    DIR* directory = opendir(tasks.c_str());
    // With no such process the counters stay zero.
    if (!directory) return total;
    while (dirent* entry = readdir(directory)) {
        if (entry->d_name[0] == '.') continue;
        const std::string task = tasks + "/" + entry->d_name;
        std::ifstream schedstat(task + "/schedstat");
        uint64_t ns = 0;
        // A thread that ends between the listing and this read adds nothing. The sums cover the
        // threads alive now, so a difference of two calls assumes the same threads in both.
        if (schedstat >> ns) total.cpu_ns += ns;
        std::ifstream status(task + "/status");
        std::string line;
        while (std::getline(status, line)) {
            // Matches both the voluntary and the nonvoluntary line: counts of 12 and 3 add 15.
            if (line.find("ctxt_switches:") != std::string::npos) {
                total.switches += std::strtoull(line.substr(line.find(':') + 1).c_str(), nullptr, 10);
            }
        }
    }
    closedir(directory);
    return total;
}

}  // namespace soundclock
