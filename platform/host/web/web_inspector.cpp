// The page's view into the window services: its Queue and Calls panels, Pause and Step, and
// messages sent or posted by hand (web/page.js shows them; web/host.js carries them).
//
// Linked into each program's page as an object of its own, it installs the window services'
// inspector when the page shows its panels. It tells the page only that something changed; the page, once
// a frame, asks for the whole state (tamsel_inspect), read from the window services as they
// stand: the thread's posted messages not yet fetched, the window procedures running, the
// message held at the gate, and the program's windows. The page's one thread is the program's:
// held at the gate, the program hands it back to the browser until Step or Resume. A message
// sent or posted by hand comes as a request among the page's input, so that it reaches the
// program where a message from another program would (inside WinGetMsg), never in the middle
// of a window procedure that is waiting for its tone.
#include <emscripten.h>

#include <cstdio>
#include <string>

#include "core.h"
#include "host/web/web_host.h"
#include "inspector.h"
#include "trace.h"

namespace {

using namespace pm::win;

// clang-format off
EM_JS(void, js_changed, (), { Module.tamselHost.inspectorChanged(); });
EM_ASYNC_JS(void, js_wait_at_gate, (), { await Module.tamselHost.waitAtGate(); });
EM_JS(void, js_command, (const char* label), { Module.tamselHost.commandStarted(UTF8ToString(label)); });
EM_JS(void, js_request_done, (int id, int ok, unsigned result, unsigned error), {
    Module.tamselHost.requestDone(id, ok !== 0, result >>> 0, error >>> 0);
});
// clang-format on

std::string json_string(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", c);
            out += escape;
        } else {
            out += char(c);
        }
    }
    return out + "\"";
}

const char* how_word(CallKind how) {
    return how == CallKind::Sent ? "sent" : how == CallKind::Posted ? "posted" : "dispatched";
}

std::string message_json(const InspectedMessage& m) {
    return "{\"hwnd\":" + std::to_string(m.hwnd) + ",\"window\":" + json_string(window_description(m.hwnd)) +
           ",\"msg\":" + json_string(message_name(m.msg)) + ",\"how\":\"" + how_word(m.how) + "\",\"what\":" +
           json_string(parameters_description(m.hwnd, m.msg, m.mp1, m.mp2, m.how == CallKind::Sent)) + "}";
}

// The text of menu item `id` in the menu of `hwnd`'s frame (or of a frame above it), asked of
// the menu's procedure directly: the question is no message of the program's, so it is neither
// traced nor held.
std::string menu_item_text(HWND hwnd, USHORT id) {
    for (HWND at = hwnd; at && at != HWND_DESKTOP; at = WinQueryWindow(at, QW_PARENT)) {
        HWND menu = WinWindowFromID(at, FID_MENU);
        Window* window = menu ? live_window(menu) : nullptr;
        if (!window || !window->proc) continue;
        char text[128] = {};
        window->proc(menu, MM_QUERYITEMTEXT, MPFROM2SHORT(id, sizeof text), MPFROMP(text));
        std::string label;
        for (const char* c = text; *c && *c != '\t'; ++c)
            if (*c != '~') label += *c;
        if (!label.empty()) return utf8_from_cp437(label);
    }
    return {};
}

class PageInspector final : public Inspector {
public:
    void entered(const InspectedMessage& call, int depth) override {
        // A menu choice begins a new row of the page's timeline, named after the item.
        if (call.msg == WM_COMMAND && SHORT1FROMMP(call.mp2) == CMDSRC_MENU && depth == 1) {
            USHORT id = SHORT1FROMMP(call.mp1);
            std::string label = menu_item_text(call.hwnd, id);
            js_command((label.empty() ? "command " + std::to_string(id) : label).c_str());
        }
        js_changed();
    }
    void returned(const InspectedMessage&, int, MRESULT) override { js_changed(); }
    void queue_changed(HMQ) override { js_changed(); }
    void wait_at_gate(const InspectedMessage&) override {
        js_changed();
        js_wait_at_gate();
    }
};

PageInspector page_inspector;

void append_windows(std::string& out, Window* parent, int depth) {
    for (auto it = parent->children.rbegin(); it != parent->children.rend(); ++it) {
        Window* window = *it;
        if (window->destroying) continue;
        if (out.back() != '[') out += ',';
        // Of a class the program registered (its own window procedure), or a built-in one.
        bool own = window->window_class && window->window_class->index == 0;
        out += "{\"hwnd\":" + std::to_string(window->handle) + ",\"depth\":" + std::to_string(depth) +
               ",\"own\":" + (own ? "true" : "false") +
               ",\"window\":" + json_string(window_description(window->handle)) + "}";
        append_windows(out, window, depth + 1);
    }
}

// A message sent or posted by hand (web/host.js: request()): fields are the op (1 send, 2 post),
// the window, the message, mp1, mp2 and the request's number.
void handle_request(const int32_t* fields) {
    int op = fields[0], id = fields[5];
    HWND hwnd = HWND(uint32_t(fields[1]));
    ULONG msg = ULONG(uint32_t(fields[2]));
    MPARAM mp1 = MPFROMLONG(uint32_t(fields[3])), mp2 = MPFROMLONG(uint32_t(fields[4]));
    std::string label = message_name(msg) + (op == 1 ? " sent by hand" : " posted by hand");
    js_command(label.c_str());
    Anchor* anchor = this_thread().anchor;
    HAB hab = anchor ? anchor->handle : NULLHANDLE;
    WinGetLastError(hab);  // forgets an earlier error
    if (op == 1) {
        MRESULT result = WinSendMsg(hwnd, msg, mp1, mp2);
        ERRORID error = WinGetLastError(hab);
        js_request_done(id, error == 0, unsigned(uintptr_t(result)), unsigned(error));
    } else {
        BOOL posted = WinPostMsg(hwnd, msg, mp1, mp2);
        js_request_done(id, posted, unsigned(posted), unsigned(posted ? 0 : WinGetLastError(hab)));
    }
}

const bool installed = [] {
    pm::host::WebHost::set_request_handler(handle_request);
    return true;
}();

}  // namespace

extern "C" {

// The page shows its panels once the program's first frame is on the screen; until then nobody
// watches, and the program's start-up pays nothing for the inspector. Called while the program
// waits, as every call from the page is.
EMSCRIPTEN_KEEPALIVE void tamsel_inspect_start() {
    if (!inspector()) set_inspector(&page_inspector);
}

EMSCRIPTEN_KEEPALIVE void tamsel_pause(int paused) {
    pause_messages(paused != 0);
    js_changed();
}

EMSCRIPTEN_KEEPALIVE void tamsel_step() {
    step_message();
    js_changed();
}

// The number of a message's name or number, or -1 (as a double, which holds every ULONG).
EMSCRIPTEN_KEEPALIVE double tamsel_message_number(const char* name) {
    ULONG msg = 0;
    return name && message_from_name(name, msg) ? double(msg) : -1.0;
}

// The whole state, as JSON, valid until the next call.
EMSCRIPTEN_KEEPALIVE const char* tamsel_inspect() {
    static std::string out;
    out = "{\"paused\":";
    out += messages_paused() ? "true" : "false";
    InspectedMessage held;
    out += ",\"held\":" + (held_message(held) ? message_json(held) : std::string("null"));
    out += ",\"queue\":[";
    bool first = true;
    for (const InspectedMessage& m : waiting_messages()) {
        out += (first ? "" : ",") + message_json(m);
        first = false;
    }
    out += "],\"calls\":[";
    first = true;
    for (const InspectedMessage& m : running_calls()) {
        out += (first ? "" : ",") + message_json(m);
        first = false;
    }
    out += "],\"windows\":[";
    {
        std::lock_guard guard(core_lock());
        append_windows(out, desktop(), 0);
    }
    out += "]}";
    (void)installed;
    return out.c_str();
}

}  // extern "C"
