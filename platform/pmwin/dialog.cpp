// Modal dialog windows: WinDlgBox, WinDismissDlg and WinDefDlgProc.
//
// WinDlgBox builds the dialog window from a dialog template: the template's first item is the
// dialog window itself, created with its class (a frame, for every template we have) and its
// control data as the frame-creation flags, at a position in dialog units counted from the
// parent's lower-left corner. Once the class has handled WM_CREATE, the window's procedure is
// replaced by the dialog procedure, which then receives WM_INITDLG (mp1 the window to focus,
// none here; mp2 the caller's creation parameters). The dialog is shown and activated, and
// WinDlgBox runs the shared modal loop until WinDismissDlg ends the dialog; it then destroys
// the window and returns the dismissal value.
//
// WinDefDlgProc handles what is dialog-specific and hands everything else to the procedure
// of the window's class (the frame's), so a dialog without a client still moves, sizes, shows
// its icon and lays out its menu bar. WM_CLOSE dismisses the dialog with DID_CANCEL directly,
// never through a WM_COMMAND: a dialog procedure may consume every command and must still be
// closable. Enter and Esc reaching the dialog post WM_COMMAND DID_OK and DID_CANCEL, with
// CMDSRC_ACCELERATOR as the source, as a default push button would; a WM_COMMAND reaching
// WinDefDlgProc dismisses the dialog with its command value.
//
// A WM_QUIT fetched by the modal loop ends WinDlgBox with DID_ERROR, the dialog not having been
// dismissed; the loop puts WM_QUIT back for the caller's own loop.
#include <algorithm>
#include <map>

#include "core.h"
#include "frame.h"
#include "resources.h"
#include "trace.h"

namespace pm::win {
namespace {

constexpr uint32_t kFrameClassIndex = 1;

// One running modal dialog; it lives on the stack of its WinDlgBox.
struct DialogRun {
    bool dismissed = false;
    ULONG result = DID_ERROR;
};

std::map<HWND, DialogRun*>& running_dialogs() {
    static std::map<HWND, DialogRun*> dialogs;
    return dialogs;
}

DialogRun* running_dialog(HWND hwnd) {
    std::lock_guard guard(core_lock());
    auto it = running_dialogs().find(hwnd);
    return it == running_dialogs().end() ? nullptr : it->second;
}

// Registers a run for the lifetime of the scope.
class RunRegistration {
public:
    RunRegistration(HWND hwnd, DialogRun* run) : hwnd_(hwnd) {
        std::lock_guard guard(core_lock());
        running_dialogs()[hwnd] = run;
    }
    ~RunRegistration() {
        std::lock_guard guard(core_lock());
        running_dialogs().erase(hwnd_);
    }
    RunRegistration(const RunRegistration&) = delete;
    RunRegistration& operator=(const RunRegistration&) = delete;

private:
    HWND hwnd_;
};

// Dialog units: a quarter of the system font's average character width across, an eighth of
// its height up. `y` counts from the parent's lower-left corner; the result is top-down.
gfx::Rect dialog_rect(const res::DialogItem& item, const Window* parent) {
    const gfx::Font& font = system_font();
    int unit_x = font.average_char_width(), unit_y = font.height();
    int x = item.x * unit_x / 4, y = item.y * unit_y / 8;
    int width = std::max(item.cx * unit_x / 4, 0), height = std::max(item.cy * unit_y / 8, 0);
    return {x, parent->rect.height - y - height, width, height};
}

const WindowClass* dialog_class(const res::DialogItem& item) {
    if (item.class_is_index) return find_class(reinterpret_cast<PCSZ>(uintptr_t(0xFFFF0000u | item.class_index)), 0);
    return find_class(item.class_name.c_str(), this_thread().anchor ? this_thread().anchor->handle : 0);
}

// A frame's control data in a template is its creation flags as one 32-bit value.
FRAMECDATA frame_data(const res::DialogItem& item, HMODULE module) {
    ULONG flags = 0;
    const auto& data = item.control_data;
    if (data.size() >= 4) flags = data[0] | (data[1] << 8) | (data[2] << 16) | (ULONG(data[3]) << 24);
    return {sizeof(FRAMECDATA), flags, USHORT(module), 0};
}

// Creates the dialog window of a template, or returns NULLHANDLE with the error set.
HWND create_dialog(Window* parent, HWND owner, HMODULE module, ULONG id) {
    auto bytes = res::find(module, RT_DIALOG, USHORT(id));
    if (!bytes) {
        set_error(PMERR_RESOURCE_NOT_FOUND);
        return NULLHANDLE;
    }
    auto parsed = res::parse_dialog(*bytes);
    if (!parsed || parsed->items.empty()) {
        set_error(PMERR_INVALID_RESOURCE_FORMAT);
        report_damaged_resource("dialog", id);
        return NULLHANDLE;
    }
    const res::DialogItem& item = parsed->items.front();
    const WindowClass* window_class = dialog_class(item);
    if (!window_class) {
        set_error(PMERR_CLASS_NOT_FOUND);
        return NULLHANDLE;
    }
    FRAMECDATA data = frame_data(item, module);
    PVOID creation_data = window_class->index == kFrameClassIndex ? static_cast<PVOID>(&data)
                          : item.control_data.empty()               ? nullptr
                                                                    : const_cast<uint8_t*>(item.control_data.data());
    return create_window(parent, window_class, item.text.c_str(), item.style & ~WS_VISIBLE, dialog_rect(item, parent),
                         owner, item.id, creation_data, nullptr);
}

void dismiss(DialogRun* run, HWND hwnd, ULONG result) {
    trace_call("WinDismissDlg", hwnd, result);
    if (!run->dismissed) run->result = result;
    run->dismissed = true;
    WinShowWindow(hwnd, FALSE);
}

// Enter and Esc act as the default and the cancel button would.
bool dialog_key(HWND hwnd, MPARAM mp1, MPARAM mp2) {
    USHORT flags = SHORT1FROMMP(mp1), vk = SHORT2FROMMP(mp2);
    if (!(flags & KC_VIRTUALKEY) || (flags & (KC_ALT | KC_CTRL))) return false;
    USHORT command = (vk == VK_NEWLINE || vk == VK_ENTER) ? DID_OK : vk == VK_ESC ? DID_CANCEL : 0;
    if (!command) return false;
    if (!(flags & KC_KEYUP))
        WinPostMsg(hwnd, WM_COMMAND, MPFROMSHORT(command), MPFROM2SHORT(CMDSRC_ACCELERATOR, FALSE));
    return true;
}

MRESULT class_default(Window* window, ULONG msg, MPARAM mp1, MPARAM mp2) {
    PFNWP proc = window->window_class ? window->window_class->proc : nullptr;
    if (!proc || proc == window->proc) return WinDefWindowProc(window->handle, msg, mp1, mp2);
    return proc(window->handle, msg, mp1, mp2);
}

}  // namespace
}  // namespace pm::win

using namespace pm::win;
namespace gfx = pm::gfx;

extern "C" {

ULONG APIENTRY WinDlgBox(HWND parent, HWND owner, PFNWP dialog_proc, HMODULE module, ULONG dialog_id,
                         PVOID create_params) {
    if (!this_thread().queue) {
        set_error(PMERR_NO_MSG_QUEUE);
        return DID_ERROR;
    }
    Window* parent_window = parent == HWND_DESKTOP || !parent ? desktop() : own_window_from_handle(parent);
    if (!parent_window) return DID_ERROR;
    if (owner && owner != HWND_DESKTOP && !window_from_handle(owner)) return DID_ERROR;
    if (!dialog_proc || dialog_id > 0xFFFF) {
        set_error(PMERR_INVALID_PARAMETER);
        return DID_ERROR;
    }
    HWND hwnd = create_dialog(parent_window, owner == HWND_DESKTOP ? NULLHANDLE : owner, module, dialog_id);
    Window* window = hwnd ? own_window_from_handle(hwnd) : nullptr;
    if (!window) return DID_ERROR;
    window->proc = dialog_proc;
    DialogRun run;
    RunRegistration registration(hwnd, &run);
    WinSendMsg(hwnd, WM_INITDLG, MPFROMHWND(NULLHANDLE), MPFROMP(create_params));
    if (!run.dismissed && WinIsWindow(0, hwnd)) {
        WinSetWindowPos(hwnd, HWND_TOP, 0, 0, 0, 0, SWP_SHOW | SWP_ACTIVATE);
        run_modal_loop(hwnd, [&run] { return run.dismissed; });
    }
    if (WinIsWindow(0, hwnd)) WinDestroyWindow(hwnd);
    return run.dismissed ? run.result : DID_ERROR;
}

BOOL APIENTRY WinDismissDlg(HWND hwnd, ULONG result) {
    if (!own_window_from_handle(hwnd)) return FALSE;
    DialogRun* run = running_dialog(hwnd);
    if (!run) {
        set_error(PMERR_INVALID_HWND);
        return FALSE;
    }
    dismiss(run, hwnd, result);
    return TRUE;
}

MRESULT APIENTRY WinDefDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    Window* window = own_window_from_handle(hwnd);
    if (!window) return nullptr;
    if (tracing())
        trace({TraceKind::DefDialog, the_host().now_us(), this_thread().send_depth, hwnd, msg, mp1, mp2, nullptr, nullptr});
    switch (msg) {
        case WM_INITDLG: return MRFROMLONG(FALSE);  // the focus is left to the system
        case WM_CLOSE:
        case WM_COMMAND: {
            DialogRun* run = running_dialog(hwnd);
            if (run) dismiss(run, hwnd, msg == WM_CLOSE ? ULONG(DID_CANCEL) : ULONG(SHORT1FROMMP(mp1)));
            return nullptr;
        }
        case WM_CHAR:
            if (dialog_key(hwnd, mp1, mp2)) return MRFROMLONG(TRUE);
            return class_default(window, msg, mp1, mp2);
        default: return class_default(window, msg, mp1, mp2);
    }
}

}  // extern "C"
