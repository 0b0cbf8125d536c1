// The message recorder and its text form (TAMSEL_TRACE=1 writes to stderr; any other value
// names a file to write to).
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core.h"
#include "trace.h"

namespace pm::win {
namespace {

TraceHook hook = nullptr;
void* hook_context = nullptr;

struct Name {
    ULONG msg;
    const char* name;
};
constexpr Name kNames[] = {
    {WM_NULL, "WM_NULL"}, {WM_CREATE, "WM_CREATE"}, {WM_DESTROY, "WM_DESTROY"},
    {WM_ENABLE, "WM_ENABLE"}, {WM_SHOW, "WM_SHOW"}, {WM_MOVE, "WM_MOVE"}, {WM_SIZE, "WM_SIZE"},
    {WM_SETWINDOWPARAMS, "WM_SETWINDOWPARAMS"}, {WM_QUERYWINDOWPARAMS, "WM_QUERYWINDOWPARAMS"},
    {WM_ACTIVATE, "WM_ACTIVATE"}, {WM_SETFOCUS, "WM_SETFOCUS"}, {WM_COMMAND, "WM_COMMAND"},
    {WM_SYSCOMMAND, "WM_SYSCOMMAND"}, {WM_PAINT, "WM_PAINT"}, {WM_CLOSE, "WM_CLOSE"},
    {WM_QUIT, "WM_QUIT"}, {WM_CONTROL, "WM_CONTROL"}, {WM_INITMENU, "WM_INITMENU"},
    {WM_MENUSELECT, "WM_MENUSELECT"}, {WM_MENUEND, "WM_MENUEND"}, {WM_INITDLG, "WM_INITDLG"},
    {WM_FORMATFRAME, "WM_FORMATFRAME"}, {WM_UPDATEFRAME, "WM_UPDATEFRAME"},
    {WM_SETICON, "WM_SETICON"}, {WM_QUERYICON, "WM_QUERYICON"},
    {WM_ERASEBACKGROUND, "WM_ERASEBACKGROUND"}, {WM_MOUSEMOVE, "WM_MOUSEMOVE"},
    {WM_BUTTON1DOWN, "WM_BUTTON1DOWN"}, {WM_BUTTON1UP, "WM_BUTTON1UP"},
    {WM_BUTTON1DBLCLK, "WM_BUTTON1DBLCLK"}, {WM_BUTTON2DOWN, "WM_BUTTON2DOWN"},
    {WM_BUTTON2UP, "WM_BUTTON2UP"}, {WM_CHAR, "WM_CHAR"}, {MM_STARTMENUMODE, "MM_STARTMENUMODE"},
    {MM_ENDMENUMODE, "MM_ENDMENUMODE"}, {MM_SELECTITEM, "MM_SELECTITEM"},
};

FILE* trace_file() {
    static FILE* file = [] {
        const char* setting = std::getenv("TAMSEL_TRACE");
        if (!setting || !*setting || std::strcmp(setting, "0") == 0) return static_cast<FILE*>(nullptr);
        if (std::strcmp(setting, "1") == 0) return stderr;
        FILE* opened = std::fopen(setting, "w");
        return opened ? opened : stderr;
    }();
    return file;
}

const char* how(TraceKind kind) {
    switch (kind) {
        case TraceKind::Sent: return "sent";
        case TraceKind::Posted: return "posted";
        case TraceKind::Dispatched: return "dispatched";
        case TraceKind::Returned: return "returned";
        case TraceKind::DefWindow: return "default";
        case TraceKind::DefDialog: return "dialog default";
        case TraceKind::Call: return "call";
    }
    return "";
}

void print(const TraceRecord& record) {
    FILE* file = trace_file();
    int indent = record.depth > 0 ? (record.depth - 1) * 2 : 0;
    if (record.kind == TraceKind::Call) {
        std::fprintf(file, "%10.3f ms %*s%s %s\n", record.time_us / 1000.0, indent, "", record.call,
                     record.hwnd ? window_name(record.hwnd).c_str() : "");
        return;
    }
    if (record.kind == TraceKind::Returned) return;
    std::fprintf(file, "%10.3f ms %*s%-10s %-18s to %s  mp1=0x%08lx mp2=0x%08lx\n", record.time_us / 1000.0,
                 indent, "", how(record.kind), message_name(record.msg).c_str(),
                 window_name(record.hwnd).c_str(), (unsigned long)(uintptr_t)record.mp1,
                 (unsigned long)(uintptr_t)record.mp2);
    std::fflush(file);
}

}  // namespace

void set_trace_hook(TraceHook new_hook, void* context) {
    hook = new_hook;
    hook_context = context;
}

bool tracing() { return hook || trace_file(); }

void trace(const TraceRecord& record) {
    if (hook) hook(record, hook_context);
    if (trace_file()) print(record);
}

void trace_call(const char* name, HWND hwnd, ULONG value) {
    if (!tracing()) return;
    TraceRecord record{TraceKind::Call, host_is_open() ? the_host().now_us() : 0, this_thread().send_depth,
                       hwnd, value, nullptr, nullptr, nullptr, name};
    trace(record);
}

std::string message_name(ULONG msg) {
    for (const Name& name : kNames)
        if (name.msg == msg) return name.name;
    char buffer[32];
    if (msg >= WM_USER) std::snprintf(buffer, sizeof buffer, "WM_USER+%lu", (unsigned long)(msg - WM_USER));
    else std::snprintf(buffer, sizeof buffer, "0x%04lx", (unsigned long)msg);
    return buffer;
}

std::string window_name(HWND hwnd) {
    std::lock_guard guard(core_lock());
    auto* window = static_cast<Window*>(handle_object(hwnd, HandleKind::Window));
    if (!window) return hwnd == HWND_DESKTOP ? "desktop" : "(gone)";
    std::string name = window->window_class ? window->window_class->name : "?";
    if (!window->text.empty() && window->text.size() < 48) name += " '" + window->text + "'";
    return name;
}

}  // namespace pm::win
