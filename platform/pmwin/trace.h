// The message recorder: one hook in the dispatcher that sees every message a window
// procedure receives, every entry into a default procedure, and the calls a program makes
// that matter to a sequence (loading resources, creating and destroying windows).
//
// Tests install a hook and compare what it saw with declared tables. A user sets
// TAMSEL_TRACE=1 (or a file name) and watches the same records as text on stderr.
#pragma once

#include <pm.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace pm::win {

// Where a message that a window procedure receives came from, as its queue recorded it when
// the message was sent or posted (messages.cpp). The trace and the inspector both tell it.
enum class Origin : uint8_t {
    ThisThread,    // sent or posted by the receiving thread, or handed to WinDispatchMsg by it
    OtherThread,   // by another thread of this process
    OtherProcess,  // by another process, through the channel (ipc.h)
    System,        // made by the window system: host input (and the command an accelerator
                   // table made of a key), WM_PAINT, WM_TIMER
};

enum class TraceKind : uint8_t {
    Sent,        // a window procedure entered for a sent message
    Posted,      // ... for a posted message taken from the queue and dispatched
    Dispatched,  // ... for any other message dispatched (input, paint, timers, the program's own)
    Returned,    // a window procedure returned (result holds its result)
    DefWindow,   // WinDefWindowProc entered
    DefDialog,   // WinDefDlgProc entered
    Call,        // a program call worth recording (name in `call`)
};

struct TraceRecord {
    TraceKind kind{};
    uint64_t time_us = 0;
    int depth = 0;
    HWND hwnd = 0;
    ULONG msg = 0;
    MPARAM mp1 = nullptr, mp2 = nullptr;
    MRESULT result = nullptr;
    const char* call = nullptr;
    Origin from = Origin::ThisThread;  // of a message entered (Sent, Posted, Dispatched)
};

using TraceHook = void (*)(const TraceRecord& record, void* context);

// One hook at a time; nullptr removes it. Thread-safe to call before any thread starts.
void set_trace_hook(TraceHook hook, void* context);
// Whether anyone watches: the hook, the trace's text, or an inspector (inspector.h).
bool tracing();
// Said by set_inspector: while an inspector is set, tracing() holds and the message path takes
// the watched way.
void note_inspector(bool present);
void trace(const TraceRecord& record);
// Records `msg` reaching `hwnd` as `kind` says (sent, posted, dispatched, a default procedure
// entered), or with TraceKind::Returned its procedure's `result`, at this thread's depth of sends.
// `from`: where a message entered came from; the text names another thread or process.
void trace_message(TraceKind kind, HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2, MRESULT result = nullptr,
                   Origin from = Origin::ThisThread);
void trace_call(const char* name, HWND hwnd = 0, ULONG value = 0);

// "WM_COMMAND", "WM_USER+1", "0x0F02" ...
std::string message_name(ULONG msg);
// "frame 'Tamsel 11 for Quarlow!'", "TamselClass", "menu" ...
std::string window_name(HWND hwnd);
// As the trace's text tells them: a window ("frame \"Tamsel 11 for Quarlow!\"", "TamselClass"),
// and what a message's parameters mean ("command 101 from the menu"; empty when nothing
// worth saying). `sent`: the sender waits, so pointers in the parameters may be read.
std::string window_description(HWND hwnd);
std::string parameters_description(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2, bool sent);
// The message a name or number stands for: "WM_COMMAND", "WM_USER+1", "0x1001", "4097".
bool message_from_name(std::string_view text, ULONG& msg);

}  // namespace pm::win
