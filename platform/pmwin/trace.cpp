// The message recorder and its text form, written for someone learning how messages flow.
//
// TAMSEL_TRACE selects where the text goes and how much of it there is:
//
//     TAMSEL_TRACE=1          the program's story on stderr
//     TAMSEL_TRACE=all        every record on stderr (painting, mouse moves, frame internals)
//     TAMSEL_TRACE=FILE       the story, written to FILE
//     TAMSEL_TRACE=all:FILE   every record, written to FILE
//
// One line per record: the time since the first record, then the message indented by how
// deeply it is nested (a sent message is a call inside the handling of another), the way it
// came (sent, posted, or dispatched: made by the window system, such as input and painting),
// its name, the window it went to (class and text), what its parameters mean and, when another
// thread or process sent or posted it, which of the two. The way and the sender are the queue's
// record of the message (messages.cpp), never guessed from its number. A message that took a
// noticeable time says so when it returns, and a run of back-to-back DosBeep calls is summed up
// in one line, so the order of sound and titles is easy to see. The default level leaves out
// the messages that only keep the screen and the frame's parts up to date; they come back with
// "all". Window texts and class names are the program's data: control characters in them are
// shown as '?', so nothing reaches the terminal as an escape sequence.
//
// A trace file is made new with O_EXCL and mode 0600. One that is there already is opened
// without following a link, and used only if it is a regular file of this user (then emptied)
// or a pipe or a device; anything else is refused with one line, and the trace goes to stderr.
// A write that fails (a full disk) is said once on stderr; the rest of the trace is dropped.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "core.h"
#include "host/program_name.h"
#include "trace.h"

namespace pm::win {
namespace {

TraceHook hook = nullptr;
void* hook_context = nullptr;
// The hook, or the inspector (inspector.h) when there is no hook: whether someone watches the
// messages, in the one load that the path of a message pays for it.
const void* watcher = nullptr;
bool inspected = false;

struct Name {
    ULONG msg;
    const char* name;
};
constexpr Name kNames[] = {
    {WM_NULL, "WM_NULL"},
    {WM_CREATE, "WM_CREATE"},
    {WM_DESTROY, "WM_DESTROY"},
    {WM_ENABLE, "WM_ENABLE"},
    {WM_SHOW, "WM_SHOW"},
    {WM_MOVE, "WM_MOVE"},
    {WM_SIZE, "WM_SIZE"},
    {WM_SETWINDOWPARAMS, "WM_SETWINDOWPARAMS"},
    {WM_QUERYWINDOWPARAMS, "WM_QUERYWINDOWPARAMS"},
    {WM_ACTIVATE, "WM_ACTIVATE"},
    {WM_SETFOCUS, "WM_SETFOCUS"},
    {WM_COMMAND, "WM_COMMAND"},
    {WM_SYSCOMMAND, "WM_SYSCOMMAND"},
    {WM_PAINT, "WM_PAINT"},
    {WM_CLOSE, "WM_CLOSE"},
    {WM_QUIT, "WM_QUIT"},
    {WM_CONTROL, "WM_CONTROL"},
    {WM_INITMENU, "WM_INITMENU"},
    {WM_MENUSELECT, "WM_MENUSELECT"},
    {WM_MENUEND, "WM_MENUEND"},
    {WM_INITDLG, "WM_INITDLG"},
    {WM_MATCHMNEMONIC, "WM_MATCHMNEMONIC"},
    {WM_FORMATFRAME, "WM_FORMATFRAME"},
    {WM_UPDATEFRAME, "WM_UPDATEFRAME"},
    {WM_MINMAXFRAME, "WM_MINMAXFRAME"},
    {WM_SETICON, "WM_SETICON"},
    {WM_QUERYICON, "WM_QUERYICON"},
    {WM_ERASEBACKGROUND, "WM_ERASEBACKGROUND"},
    {WM_MOUSEMOVE, "WM_MOUSEMOVE"},
    {WM_BUTTON1DOWN, "WM_BUTTON1DOWN"},
    {WM_BUTTON1UP, "WM_BUTTON1UP"},
    {WM_BUTTON1DBLCLK, "WM_BUTTON1DBLCLK"},
    {WM_BUTTON2DOWN, "WM_BUTTON2DOWN"},
    {WM_BUTTON2UP, "WM_BUTTON2UP"},
    {WM_BUTTON2DBLCLK, "WM_BUTTON2DBLCLK"},
    {WM_CHAR, "WM_CHAR"},
    {MM_STARTMENUMODE, "MM_STARTMENUMODE"},
    {MM_ENDMENUMODE, "MM_ENDMENUMODE"},
    {MM_SELECTITEM, "MM_SELECTITEM"},
};

constexpr Name kMoreNames[] = {
    {WM_TIMER, "WM_TIMER"},       {WM_HELP, "WM_HELP"},     {EM_QUERYCHANGED, "EM_QUERYCHANGED"},
    {EM_QUERYSEL, "EM_QUERYSEL"}, {EM_SETSEL, "EM_SETSEL"}, {EM_SETTEXTLIMIT, "EM_SETTEXTLIMIT"},
    {EM_CUT, "EM_CUT"},           {EM_COPY, "EM_COPY"},     {EM_CLEAR, "EM_CLEAR"},
    {EM_PASTE, "EM_PASTE"},
};

constexpr Name kSystemCommands[] = {
    {SC_SIZE, "SC_SIZE"},         {SC_MOVE, "SC_MOVE"},       {SC_MINIMIZE, "SC_MINIMIZE"},
    {SC_MAXIMIZE, "SC_MAXIMIZE"}, {SC_CLOSE, "SC_CLOSE"},     {SC_NEXT, "SC_NEXT"},
    {SC_APPMENU, "SC_APPMENU"},   {SC_SYSMENU, "SC_SYSMENU"}, {SC_RESTORE, "SC_RESTORE"},
};

constexpr Name kVirtualKeys[] = {
    {VK_BACKSPACE, "Backspace"},
    {VK_TAB, "Tab"},
    {VK_NEWLINE, "Enter"},
    {VK_SHIFT, "Shift"},
    {VK_CTRL, "Ctrl"},
    {VK_ALT, "Alt"},
    {VK_ESC, "Esc"},
    {VK_SPACE, "Space"},
    {VK_PAGEUP, "PageUp"},
    {VK_PAGEDOWN, "PageDown"},
    {VK_END, "End"},
    {VK_HOME, "Home"},
    {VK_LEFT, "Left"},
    {VK_UP, "Up"},
    {VK_RIGHT, "Right"},
    {VK_DOWN, "Down"},
    {VK_INSERT, "Insert"},
    {VK_DELETE, "Delete"},
    {VK_ENTER, "Enter"},
};

const char* find_name(const Name* begin, const Name* end, ULONG value) {
    for (const Name* name = begin; name != end; ++name)
        if (name->msg == value) return name->name;
    return nullptr;
}

// ---- Settings ---------------------------------------------------------------------------

enum class Level { Story, Everything };

struct Output {
    FILE* file = nullptr;
    Level level = Level::Story;
    std::string path;  // of a trace file; empty for stderr
};

std::string printable(std::string_view cp437, size_t limit = 40);

// A file name for a line on stderr: its control characters as \xNN.
std::string shown_path(const std::string& path) {
    std::string shown;
    for (char c : path) {
        auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte != 0x7F) {
            shown += c;
        } else {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\x%02X", byte);
            shown += escape;
        }
    }
    return shown;
}

// Opens the trace file as the top of this file says; null and `problem` when it may not be used.
FILE* open_trace_file(const std::string& path, std::string& problem) {
    constexpr int kFlags = O_WRONLY | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK;
    int fd = ::open(path.c_str(), kFlags | O_CREAT | O_EXCL, 0600);
    bool created = fd >= 0;
    if (!created && errno == EEXIST) fd = ::open(path.c_str(), kFlags);
    if (fd < 0) {
        problem = errno == ELOOP   ? "it is a symbolic link, which is not followed"
                  : errno == ENXIO ? "it is a pipe that nobody reads"
                                   : std::strerror(errno);
        return nullptr;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0) {  // NOLINT(bugprone-branch-clone): each step fails with its errno
        problem = std::strerror(errno);
    } else if (S_ISREG(info.st_mode) && !created && info.st_uid != ::geteuid()) {
        problem = "it belongs to another user";
    } else if (S_ISREG(info.st_mode) && !created && info.st_nlink > 1) {
        problem = "it has other names (hard links)";
    } else if (!S_ISREG(info.st_mode) && !S_ISFIFO(info.st_mode) && !S_ISCHR(info.st_mode)) {
        problem = "it is not a regular file";
    } else if (S_ISREG(info.st_mode) && !created && ::ftruncate(fd, 0) != 0) {
        problem = std::strerror(errno);
    } else if (::fcntl(fd, F_SETFL, O_WRONLY) != 0) {  // writes wait again, as on stderr
        problem = std::strerror(errno);
    } else if (FILE* file = ::fdopen(fd, "w")) {
        return file;
    } else {
        problem = std::strerror(errno);
    }
    ::close(fd);
    return nullptr;
}

Output open_output() {
    const char* setting = std::getenv("TAMSEL_TRACE");
    if (!setting || !*setting || std::strcmp(setting, "0") == 0) return {};
    Output output{stderr, Level::Story, {}};
    std::string_view value(setting);
    if (value == "all" || value.starts_with("all:")) {
        output.level = Level::Everything;
        value.remove_prefix(value.size() > 3 ? 4 : 3);
    }
    if (value.empty() || value == "1") return output;
    std::string path(value);
    std::string problem;
    if (FILE* opened = open_trace_file(path, problem)) {
        output.file = opened;
        output.path = path;
    } else {
        std::fprintf(stderr, "%s: cannot write the trace to %s (%s); writing it here instead\n",
                     host::program_name(), shown_path(path).c_str(), problem.c_str());
    }
    return output;
}

const Output& output() {
    static const Output configured = open_output();
    return configured;
}

// Messages that keep the screen and the frame's parts up to date; left out of the story.
bool is_housekeeping(ULONG msg) {
    switch (msg) {
        case WM_PAINT:
        case WM_ERASEBACKGROUND:
        case WM_MOUSEMOVE:
        case WM_QUERYWINDOWPARAMS:
        case WM_FORMATFRAME:
        case WM_QUERYICON:
        case WM_MATCHMNEMONIC:
        case WM_MENUSELECT: return true;
        default: return msg >= WM_PRIVATE_FIRST && msg < WM_USER;
    }
}

bool is_user_input(ULONG msg) {
    return msg == WM_CHAR || (msg >= WM_BUTTON1DOWN && msg <= WM_BUTTON3DBLCLK);
}

// Whether the story tells this record. It follows the program's windows and frames; of the
// other built-in controls (menus, title bar, buttons) it tells only the input they get, which
// is where a user's choice starts, not their creation. Releases of keys, and what the default procedures are
// handed, are left out, except WM_CLOSE, whose default processing ends the program.
bool in_story(const TraceRecord& record) {
    if (record.kind != TraceKind::Call && is_housekeeping(record.msg)) return false;
    if (record.msg == WM_CHAR && (SHORT1FROMMP(record.mp1) & KC_KEYUP)) return false;
    bool default_procedure = record.kind == TraceKind::DefWindow || record.kind == TraceKind::DefDialog;
    if (default_procedure && record.msg != WM_CLOSE) return false;
    std::lock_guard guard(core_lock());
    auto* window = static_cast<Window*>(handle_object(record.hwnd, HandleKind::Window));
    if (!window || !window->window_class || window->window_class->index == 0) return true;
    if (window->window_class->index == kFrameClass) return true;
    return record.kind != TraceKind::Call && is_user_input(record.msg);
}

// ---- Text ---------------------------------------------------------------------------------

std::string printable(std::string_view cp437, size_t limit) {
    std::string shown(cp437.substr(0, limit));
    for (char& c : shown)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    std::string utf8 = utf8_from_cp437(shown);
    return cp437.size() > limit ? utf8 + "..." : utf8;
}

std::string describe_window(HWND hwnd) {
    if (hwnd == HWND_DESKTOP) return "the desktop";
    std::lock_guard guard(core_lock());
    auto* window = static_cast<Window*>(handle_object(hwnd, HandleKind::Window));
    if (!window) return "a window already gone";
    std::string name = window->window_class ? printable(window->window_class->name) : "?";
    if (!window->text.empty()) name += " \"" + printable(window->text) + "\"";
    return name;
}

std::string format(const char* pattern, auto... values) {
    char buffer[160];
    std::snprintf(buffer, sizeof buffer, pattern, values...);
    return buffer;
}

std::string describe_key(MPARAM mp1, MPARAM mp2) {
    USHORT flags = SHORT1FROMMP(mp1), character = SHORT1FROMMP(mp2), virtual_key = SHORT2FROMMP(mp2);
    std::string key;
    // A modifier key pressed alone is named once: "Alt", not "Alt+Alt".
    bool is_virtual = flags & KC_VIRTUALKEY;
    if ((flags & KC_ALT) && !(is_virtual && virtual_key == VK_ALT)) key += "Alt+";
    if ((flags & KC_CTRL) && !(is_virtual && virtual_key == VK_CTRL)) key += "Ctrl+";
    if ((flags & KC_SHIFT) && !(is_virtual && virtual_key == VK_SHIFT)) key += "Shift+";
    const char* name = find_name(std::begin(kVirtualKeys), std::end(kVirtualKeys), virtual_key);
    if ((flags & KC_VIRTUALKEY) && virtual_key >= VK_F1 && virtual_key < VK_F1 + 24)
        key += format("F%d", virtual_key - VK_F1 + 1);
    else if ((flags & KC_VIRTUALKEY) && name)
        key += name;
    else if ((flags & KC_CHAR) && character >= 0x20 && character < 0x7F)
        key += format("'%c'", char(character));
    else
        key += format("key 0x%x", character ? character : virtual_key);
    return "key " + key + ((flags & KC_KEYUP) ? " released" : " pressed");
}

std::string window_text_of(MPARAM mp1) {
    const auto* params = static_cast<const WNDPARAMS*>(mp1);
    if (!params || !(params->fsStatus & WPM_TEXT) || !params->pszText) return {};
    size_t length = (params->fsStatus & WPM_CCHTEXT) ? params->cchText : std::strlen(params->pszText);
    return "new text \"" + printable({params->pszText, length}) + "\"";
}

// What the parameters of a message mean, in words where the message is a common one.
std::string describe_parameters(const TraceRecord& record) {
    switch (record.msg) {
        case WM_COMMAND: {
            USHORT source = SHORT1FROMMP(record.mp2);
            const char* from = source == CMDSRC_MENU          ? "the menu"
                               : source == CMDSRC_ACCELERATOR ? "a key"
                                                              : "a program";
            return format("command %u from %s", SHORT1FROMMP(record.mp1), from);
        }
        case WM_SYSCOMMAND: {
            const char* name = find_name(std::begin(kSystemCommands), std::end(kSystemCommands),
                                         SHORT1FROMMP(record.mp1));
            return name ? name : format("command 0x%x", SHORT1FROMMP(record.mp1));
        }
        case WM_CHAR: return describe_key(record.mp1, record.mp2);
        case WM_INITMENU:
        case WM_MENUEND: {
            USHORT id = SHORT1FROMMP(record.mp1);
            std::string menu = id == FID_MENU      ? "the menu bar"
                               : id == FID_SYSMENU ? "the system menu"
                               : id == SC_SYSMENU  ? "the system menu's pull-down"
                                                   : format("the pull-down of item %u", id);
            return menu + (record.msg == WM_INITMENU ? " opens" : " closes");
        }
        case WM_MENUSELECT:
            return format("item %u %s", SHORT1FROMMP(record.mp1),
                          SHORT2FROMMP(record.mp1) ? "chosen" : "highlighted");
        case WM_BUTTON1DOWN:
        case WM_BUTTON1UP:
        case WM_BUTTON1DBLCLK:
        case WM_BUTTON2DOWN:
        case WM_BUTTON2UP:
        case WM_BUTTON2DBLCLK:
        case WM_MOUSEMOVE:
            // Signed: a captured mouse left of or below the window is at a negative place.
            return format("at %d,%d", SHORT(SHORT1FROMMP(record.mp1)), SHORT(SHORT2FROMMP(record.mp1)));
        case WM_SIZE: return format("new size %d x %d", SHORT1FROMMP(record.mp2), SHORT2FROMMP(record.mp2));
        case WM_CREATE:
        case WM_INITDLG: return {};  // pointers to the creation data, which mean nothing as numbers
        case WM_SETWINDOWPARAMS:
            // Read only while the sender waits; a posted pointer may be gone by now.
            return record.kind == TraceKind::Sent ? window_text_of(record.mp1) : std::string();
        default:
            if (!record.mp1 && !record.mp2) return {};
            return format("mp1=0x%lx mp2=0x%lx", (unsigned long)(uintptr_t)record.mp1,
                          (unsigned long)(uintptr_t)record.mp2);
    }
}

// ---- Printing -----------------------------------------------------------------------------

// Per nesting depth of this thread: when the message now handled there came in.
std::vector<uint64_t>& entered_us() {
    return this_thread().trace_entered_us;
}

// What a record says about its window, worked out before the printer's lock is taken: the
// window tree has a lock of its own, which a thread may hold while it traces.
struct Subject {
    bool told = false;
    std::string window, parameters;
};

Subject subject_of(const TraceRecord& r) {
    if (r.kind == TraceKind::Sent || r.kind == TraceKind::Posted || r.kind == TraceKind::Dispatched) {
        if (entered_us().size() <= size_t(r.depth)) entered_us().resize(r.depth + 1);
        entered_us()[r.depth] = r.time_us;
    }
    Subject subject;
    subject.told = output().level == Level::Everything || in_story(r);
    if (!subject.told) return subject;
    if (r.kind == TraceKind::Returned) {
        // The story tells a return only when it took a while (Printer::returned), naming the window.
        uint64_t entered = size_t(r.depth) < entered_us().size() ? entered_us()[r.depth] : r.time_us;
        if (output().level == Level::Everything || r.time_us >= entered + 1000)
            subject.window = describe_window(r.hwnd);
        return subject;
    }
    if (r.kind != TraceKind::Call || r.hwnd) subject.window = describe_window(r.hwnd);
    if (r.kind != TraceKind::Call) subject.parameters = describe_parameters(r);
    return subject;
}

// A run of DosBeep calls that follow each other without a pause.
struct BeepRun {
    int count = 0;
    ULONG first_hz = 0, last_hz = 0;
    uint64_t start_us = 0, end_us = 0, total_ms = 0;
    int depth = 0;
};

struct Printer {
    std::mutex lock;
    bool started = false;
    bool failed = false;  // a write failed: said once, nothing more written
    uint64_t origin_us = 0;
    BeepRun beeps;

    void line(uint64_t time_us, int depth, const std::string& text) {
        if (!started) {
            started = true;
            origin_us = time_us;
        }
        double ms = time_us >= origin_us ? double(time_us - origin_us) / 1000.0 : 0.0;
        if (failed) return;
        std::fprintf(output().file, "%10.1f ms  %*s%s\n", ms, 2 * std::max(depth - 1, 0), "", text.c_str());
        if (std::fflush(output().file) != 0 || std::ferror(output().file)) {
            failed = true;
            if (output().file != stderr)
                std::fprintf(stderr,
                             "%s: the trace could not be written to %s (%s); the rest of it is lost\n",
                             host::program_name(), shown_path(output().path).c_str(), std::strerror(errno));
        }
    }

    void flush_beeps() {
        if (beeps.count == 0) return;
        std::string text = beeps.count == 1
                               ? format("DosBeep %lu Hz for %llu ms", (unsigned long)beeps.first_hz,
                                        (unsigned long long)beeps.total_ms)
                               : format("DosBeep x%d: %lu Hz .. %lu Hz, %llu ms in all", beeps.count,
                                        (unsigned long)beeps.first_hz, (unsigned long)beeps.last_hz,
                                        (unsigned long long)beeps.total_ms);
        line(beeps.start_us, beeps.depth, text);
        beeps = {};
    }

    void beep(uint64_t now_us, int depth, ULONG frequency, ULONG duration) {
        if (output().level == Level::Everything) {
            line(now_us, depth + 1,
                 format("DosBeep %lu Hz for %lu ms", (unsigned long)frequency, (unsigned long)duration));
            return;
        }
        // A real clock wanders a little between two beeps of one run.
        constexpr uint64_t kSlack_us = 20'000;
        bool continues = beeps.count > 0 && now_us <= beeps.end_us + kSlack_us && depth + 1 == beeps.depth;
        if (!continues) {
            flush_beeps();
            beeps = {0, frequency, frequency, now_us, now_us, 0, depth + 1};
        }
        ++beeps.count;
        beeps.last_hz = frequency;
        beeps.total_ms += duration;
        beeps.end_us = now_us + uint64_t(duration) * 1000;
    }

    void record(const TraceRecord& r, const Subject& subject) {
        bool everything = output().level == Level::Everything;
        if (!subject.told) return;
        std::string text;
        switch (r.kind) {
            case TraceKind::Sent: text = "sent       "; break;
            case TraceKind::Posted: text = "posted     "; break;
            case TraceKind::Dispatched: text = "dispatched "; break;
            case TraceKind::DefWindow: text = "default    "; break;
            case TraceKind::DefDialog: text = "dialog default "; break;
            case TraceKind::Returned: text = returned(r, subject, everything); break;
            case TraceKind::Call: text = r.call ? r.call : "?"; break;
        }
        if (text.empty()) return;
        if (r.kind == TraceKind::Call) {
            if (r.hwnd) text += " " + subject.window;
        } else if (r.kind != TraceKind::Returned) {
            text += message_name(r.msg) + " to " + subject.window;
            if (!subject.parameters.empty()) text += ": " + subject.parameters;
            if (r.from == Origin::OtherThread) text += " (from another thread)";
            if (r.from == Origin::OtherProcess) text += " (from another process)";
        }
        flush_beeps();
        int depth = r.kind == TraceKind::DefWindow || r.kind == TraceKind::DefDialog ||
                            r.kind == TraceKind::Call
                        ? r.depth + 1
                        : r.depth;
        line(r.time_us, depth, text);
    }

    // The story tells a return only when the handling took a while: that is where the time went.
    std::string returned(const TraceRecord& r, const Subject& subject, bool everything) {
        uint64_t entered = size_t(r.depth) < entered_us().size() ? entered_us()[r.depth] : r.time_us;
        uint64_t took_us = r.time_us >= entered ? r.time_us - entered : 0;
        if (!everything && took_us < 1000) return {};
        std::string text = message_name(r.msg) + " to " + subject.window +
                           format(" done after %.1f ms", double(took_us) / 1000.0);
        if (everything) text += format(", result 0x%lx", (unsigned long)(uintptr_t)r.result);
        return text;
    }
};

Printer& printer() {
    static Printer* instance = [] {
        auto* created = new Printer;  // lives to the end, so exit handlers may still print
        std::atexit([] {
            std::lock_guard guard(printer().lock);
            printer().flush_beeps();
        });
        return created;
    }();
    return *instance;
}

// The trace's clock: when what happened so far is seen and heard (on a host whose DosBeep
// returns before its tone ends, later than now), so that times mean what the user perceives.
uint64_t now() {
    return host_is_open() ? the_host().heard_us() : 0;
}

}  // namespace

void set_trace_hook(TraceHook new_hook, void* context) {
    hook = new_hook;
    hook_context = context;
    watcher = hook ? reinterpret_cast<const void*>(hook) : inspected ? &inspected : nullptr;
}

void note_inspector(bool present) {
    inspected = present;
    watcher = hook ? reinterpret_cast<const void*>(hook) : inspected ? &inspected : nullptr;
}

bool tracing() {
    return watcher || output().file;
}

void trace(const TraceRecord& record) {
    if (hook) hook(record, hook_context);
    if (!output().file) return;
    Subject subject = subject_of(record);
    Printer& text = printer();
    std::lock_guard guard(text.lock);
    text.record(record, subject);
}

void trace_message(TraceKind kind, HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2, MRESULT result,
                   Origin from) {
    trace({.kind = kind,
           .time_us = the_host().heard_us(),
           .depth = this_thread().send_depth,
           .hwnd = hwnd,
           .msg = msg,
           .mp1 = mp1,
           .mp2 = mp2,
           .result = result,
           .from = from});
}

void trace_call(const char* name, HWND hwnd, ULONG value) {
    if (!tracing()) return;
    trace({.kind = TraceKind::Call,
           .time_us = now(),
           .depth = this_thread().send_depth,
           .hwnd = hwnd,
           .msg = value,
           .call = name});
}

std::string message_name(ULONG msg) {
    if (const char* name = find_name(std::begin(kNames), std::end(kNames), msg)) return name;
    if (const char* name = find_name(std::begin(kMoreNames), std::end(kMoreNames), msg)) return name;
    char buffer[32];
    if (msg >= WM_USER)
        std::snprintf(buffer, sizeof buffer, "WM_USER+%lu", (unsigned long)(msg - WM_USER));
    else
        std::snprintf(buffer, sizeof buffer, "0x%04lx", (unsigned long)msg);
    return buffer;
}

std::string window_description(HWND hwnd) {
    return describe_window(hwnd);
}

std::string parameters_description(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2, bool sent) {
    return describe_parameters({.kind = sent ? TraceKind::Sent : TraceKind::Posted,
                                .hwnd = hwnd,
                                .msg = msg,
                                .mp1 = mp1,
                                .mp2 = mp2});
}

bool message_from_name(std::string_view text, ULONG& msg) {
    auto number = [](std::string_view digits, ULONG& value) {
        if (digits.empty() || digits.size() > 10) return false;
        int base = 10;
        if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
            base = 16;
            digits.remove_prefix(2);
        }
        char* end = nullptr;
        std::string copy(digits);
        unsigned long long parsed = std::strtoull(copy.c_str(), &end, base);
        if (copy.empty() || *end || copy[0] == '-' || copy[0] == '+' || parsed > 0xFFFFFFFFull) return false;
        value = ULONG(parsed);
        return true;
    };
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    for (const Name& name : kNames) {
        if (text == name.name) {
            msg = name.msg;
            return true;
        }
    }
    if (text == "WM_USER") {
        msg = WM_USER;
        return true;
    }
    ULONG offset = 0;
    if (text.starts_with("WM_USER+") && number(text.substr(8), offset) && offset <= 0xFFFFFFFFu - WM_USER) {
        msg = WM_USER + offset;
        return true;
    }
    return number(text, msg);
}

std::string window_name(HWND hwnd) {
    std::lock_guard guard(core_lock());
    auto* window = static_cast<Window*>(handle_object(hwnd, HandleKind::Window));
    if (!window) return hwnd == HWND_DESKTOP ? "desktop" : "(gone)";
    std::string name = window->window_class ? printable(window->window_class->name) : "?";
    if (!window->text.empty() && window->text.size() < 48) name += " '" + printable(window->text, 48) + "'";
    return name;
}

}  // namespace pm::win

// DosBeep lives below the window services and reports each tone here, if they are linked in.
extern "C" void tamsel_trace_beep(ULONG frequency, ULONG duration) {
    using namespace pm::win;
    if (!output().file) return;
    Printer& text = printer();
    std::lock_guard guard(text.lock);
    text.beep(now(), this_thread().send_depth, frequency, duration);
}
