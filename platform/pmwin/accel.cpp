// Accelerator tables and string tables.
//
// A table is a handle (HACCEL) to a list of keys with their commands, loaded from an
// RT_ACCELTABLE resource or made from an ACCELTABLE in memory. A frame holds one (FCF_ACCELTABLE
// loads the table of its resource ID and destroys it with the frame; WinSetAccelTable gives it
// another, which stays the caller's), and a queue may hold one for all its windows. As
// WinGetMsg or WinPeekMsg takes a key from the queue, the tables of the frames around the
// focus window are tried from the innermost out, then the queue's: a key found there leaves the
// queue as the frame's WM_COMMAND (or WM_SYSCOMMAND, WM_HELP) instead of the WM_CHAR. Keys
// typed into an open menu are the menu's.
//
// Strings are read from the bundles of sixteen that the resource compiler binds (resources.h).
#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>

#include "controls.h"
#include "frame.h"
#include "resources.h"
#include "trace.h"

namespace pm::win {
namespace {

struct AccelTableObject {
    std::vector<ACCEL> keys;
};

// Tables by handle, and the queues' own, under the core lock.
std::map<HACCEL, std::unique_ptr<AccelTableObject>>& tables() {
    static std::map<HACCEL, std::unique_ptr<AccelTableObject>> all;
    return all;
}
std::map<HMQ, HACCEL>& queue_tables() {
    static std::map<HMQ, HACCEL> all;
    return all;
}

HACCEL create_table(std::vector<ACCEL> keys) {
    auto table = std::make_unique<AccelTableObject>();
    table->keys = std::move(keys);
    std::lock_guard guard(core_lock());
    HACCEL handle = handle_create(HandleKind::Accel, table.get());
    if (handle) tables()[handle] = std::move(table);
    return handle;
}

// NULLHANDLE or the calling thread's own anchor block.
bool anchor_acceptable(HAB hab) {
    if (hab == NULLHANDLE || own_anchor(hab)) return true;
    set_error(PMERR_INVALID_HAB);
    return false;
}

bool is_letter(USHORT c) {
    return c < 0x80 && std::isalpha(c);
}

bool key_matches(const ACCEL& entry, USHORT flags, USHORT character, USHORT vk) {
    bool lone = entry.fs & AF_LONEKEY;
    if (lone != bool(flags & KC_LONEKEY) || (!lone && (flags & KC_KEYUP))) return false;
    // A lone key is released with nothing pressed since: no other key to compare.
    if (lone)
        return entry.fs & AF_VIRTUALKEY ? (flags & KC_VIRTUALKEY) && vk == entry.key : character == entry.key;
    bool with_ctrl_or_alt = entry.fs & (AF_CONTROL | AF_ALT);
    if (bool(entry.fs & AF_CONTROL) != bool(flags & KC_CTRL)) return false;
    if (bool(entry.fs & AF_ALT) != bool(flags & KC_ALT)) return false;
    if (entry.fs & AF_VIRTUALKEY) {
        if (bool(entry.fs & AF_SHIFT) != bool(flags & KC_SHIFT)) return false;
        return (flags & KC_VIRTUALKEY) && vk == entry.key;
    }
    if (!(flags & KC_CHAR)) return false;
    // A plain character carries its Shift in itself ("?" is typed with Shift); with Ctrl or
    // Alt, Shift makes another key, as it does when the table asks for it.
    if ((with_ctrl_or_alt || (entry.fs & AF_SHIFT)) && bool(entry.fs & AF_SHIFT) != bool(flags & KC_SHIFT))
        return false;
    if (with_ctrl_or_alt && is_letter(character) && is_letter(entry.key))
        return std::tolower(character) == std::tolower(entry.key);
    return character == entry.key;
}

// Whether `command` is a disabled item of the frame's menu.
bool disabled_in_menu(HWND frame, USHORT command) {
    HWND menu = WinWindowFromID(frame, FID_MENU);
    if (!menu) return false;
    MENUITEM item{};
    if (!LONGFROMMR(WinSendMsg(menu, MM_QUERYITEM, MPFROM2SHORT(command, TRUE), MPFROMP(&item))))
        return false;
    return item.afAttribute & MIA_DISABLED;
}

// The keys of table `accel`, copied out of the lock; empty when it is not a table.
std::vector<ACCEL> keys_of(HACCEL accel) {
    std::lock_guard guard(core_lock());
    auto* table = static_cast<AccelTableObject*>(handle_object(accel, HandleKind::Accel));
    return table ? table->keys : std::vector<ACCEL>{};
}

bool translate_with(HWND frame, HACCEL accel, QMSG& qmsg) {
    USHORT flags = SHORT1FROMMP(qmsg.mp1), character = SHORT1FROMMP(qmsg.mp2), vk = SHORT2FROMMP(qmsg.mp2);
    for (const ACCEL& entry : keys_of(accel)) {
        if (!key_matches(entry, flags, character, vk)) continue;
        ULONG msg = entry.fs & AF_SYSCOMMAND ? WM_SYSCOMMAND : entry.fs & AF_HELP ? WM_HELP : WM_COMMAND;
        if (msg == WM_COMMAND && disabled_in_menu(frame, entry.cmd)) return false;
        qmsg.hwnd = frame;
        qmsg.msg = msg;
        qmsg.mp1 = MPFROMSHORT(entry.cmd);
        qmsg.mp2 = MPFROM2SHORT(CMDSRC_ACCELERATOR, FALSE);
        return true;
    }
    return false;
}

bool is_menu_window(const Window* window) {
    return window->window_class && window->window_class->index == kMenuClass;
}

}  // namespace

void translate_accelerator(QMSG& qmsg) {
    if (qmsg.msg != WM_CHAR) return;
    Window* window = live_window(qmsg.hwnd);
    if (!window || is_menu_window(window)) return;
    Window* outermost = nullptr;
    for (Window* at = window; at && at != desktop(); at = at->parent) {
        if (FrameState* state = frame_state(at)) {
            outermost = at;
            if (state->accel && translate_with(at->handle, state->accel, qmsg)) return;
        }
    }
    HACCEL queue_table = 0;
    {
        std::lock_guard guard(core_lock());
        auto found = queue_tables().find(this_thread().queue ? this_thread().queue->handle : 0);
        if (found != queue_tables().end()) queue_table = found->second;
    }
    if (queue_table && outermost) translate_with(outermost->handle, queue_table, qmsg);
}

HACCEL load_accel_table(HMODULE module, ULONG id) {
    if (id == 0 || id > 0xFFFF) {
        set_error(PMERR_PARAMETER_OUT_OF_RANGE);
        return NULLHANDLE;
    }
    auto bytes = find_resource(module, RT_ACCELTABLE, USHORT(id));
    if (!bytes) return NULLHANDLE;
    auto parsed = pm::res::parse_accel_table(*bytes);
    if (!parsed) {
        refuse_damaged_resource("accelerator table", id);
        return NULLHANDLE;
    }
    std::vector<ACCEL> keys;
    for (const auto& entry : parsed->entries) keys.push_back({entry.flags, entry.key, entry.command});
    return create_table(std::move(keys));
}

bool destroy_accel_table(HACCEL accel) {
    std::lock_guard guard(core_lock());
    auto it = tables().find(accel);
    if (it == tables().end() || !handle_object(accel, HandleKind::Accel)) return false;
    for (auto queue = queue_tables().begin(); queue != queue_tables().end();)
        queue = queue->second == accel ? queue_tables().erase(queue) : std::next(queue);
    handle_release(accel);
    tables().erase(it);
    return true;
}

void release_accel_tables_of_process() {
    std::lock_guard guard(core_lock());
    for (auto& [handle, table] : tables()) handle_release(handle);
    tables().clear();
    queue_tables().clear();
}

}  // namespace pm::win

using namespace pm::win;

extern "C" {

HACCEL APIENTRY WinLoadAccelTable(HAB hab, HMODULE module, ULONG id) {
    trace_call("WinLoadAccelTable", 0, id);
    if (!anchor_acceptable(hab)) return NULLHANDLE;
    return load_accel_table(module, id);
}

HACCEL APIENTRY WinCreateAccelTable(HAB hab, PACCELTABLE table) {
    if (!anchor_acceptable(hab)) return NULLHANDLE;
    if (!table) {
        set_error(PMERR_INVALID_PARAMETER);
        return NULLHANDLE;
    }
    return create_table(std::vector<ACCEL>(table->aaccel, table->aaccel + table->cAccel));
}

BOOL APIENTRY WinDestroyAccelTable(HACCEL accel) {
    if (destroy_accel_table(accel)) return TRUE;
    set_error(PMERR_INVALID_HACCEL);
    return FALSE;
}

BOOL APIENTRY WinSetAccelTable(HAB hab, HACCEL accel, HWND frame) {
    if (!anchor_acceptable(hab)) return FALSE;
    if (accel && !handle_object(accel, HandleKind::Accel)) {
        set_error(PMERR_INVALID_HACCEL);
        return FALSE;
    }
    if (!frame) {
        HMQ queue = this_thread().queue ? this_thread().queue->handle : 0;
        if (!queue) {
            set_error(PMERR_NO_MSG_QUEUE);
            return FALSE;
        }
        std::lock_guard guard(core_lock());
        if (accel)
            queue_tables()[queue] = accel;
        else
            queue_tables().erase(queue);
        return TRUE;
    }
    Window* window = own_window_from_handle(frame);
    if (!window) return FALSE;
    FrameState* state = frame_state(window);
    if (!state) {
        set_error(PMERR_INVALID_HWND);
        return FALSE;
    }
    if (state->owns_accel && state->accel != accel) destroy_accel_table(state->accel);
    state->accel = accel;
    state->owns_accel = false;
    return TRUE;
}

HACCEL APIENTRY WinQueryAccelTable(HAB hab, HWND frame) {
    if (!anchor_acceptable(hab)) return NULLHANDLE;
    if (!frame) {
        std::lock_guard guard(core_lock());
        auto found = queue_tables().find(this_thread().queue ? this_thread().queue->handle : 0);
        return found == queue_tables().end() ? NULLHANDLE : found->second;
    }
    Window* window = own_window_from_handle(frame);
    FrameState* state = window ? frame_state(window) : nullptr;
    if (!state || !handle_object(state->accel, HandleKind::Accel)) return NULLHANDLE;
    return state->accel;
}

BOOL APIENTRY WinTranslateAccel(HAB hab, HWND hwnd, HACCEL accel, PQMSG qmsg) {
    if (!anchor_acceptable(hab)) return FALSE;
    if (!qmsg || !handle_object(accel, HandleKind::Accel)) {
        set_error(qmsg ? PMERR_INVALID_HACCEL : PMERR_INVALID_PARAMETER);
        return FALSE;
    }
    if (qmsg->msg != WM_CHAR || !own_window_from_handle(hwnd)) return FALSE;
    return translate_with(hwnd, accel, *qmsg) ? TRUE : FALSE;
}

LONG APIENTRY WinLoadString(HAB hab, HMODULE module, ULONG id, LONG buffer_length, PSZ buffer) {
    if (!anchor_acceptable(hab)) return 0;
    if (!buffer || buffer_length <= 0 || id > 0xFFFF) {
        set_error(buffer && buffer_length > 0 ? PMERR_PARAMETER_OUT_OF_RANGE : PMERR_INVALID_PARAMETER);
        return 0;
    }
    buffer[0] = '\0';
    USHORT bundle_id = USHORT(id / pm::res::kStringsPerBundle + 1);
    auto bytes = pm::res::find(module, RT_STRING, bundle_id);
    std::optional<pm::res::StringBundle> bundle = bytes ? pm::res::parse_string_bundle(*bytes) : std::nullopt;
    if (bytes && !bundle) report_damaged_resource("string table", bundle_id);
    const std::string* text = bundle ? &bundle->strings[id % pm::res::kStringsPerBundle] : nullptr;
    if (!text || text->empty()) {
        set_error(bytes && !bundle ? PMERR_INVALID_RESOURCE_FORMAT : PMERR_RESOURCE_NOT_FOUND);
        return 0;
    }
    size_t length = std::min(text->size(), size_t(buffer_length) - 1);
    std::memcpy(buffer, text->data(), length);
    buffer[length] = '\0';
    return LONG(length);
}

}  // extern "C"
