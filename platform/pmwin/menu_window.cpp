// The menu window class (WC_MENU). Placeholder until the menu control lands: a bar that
// draws nothing and reports a height.
#include "frame.h"
#include "trace.h"

namespace pm::win {
namespace {

MRESULT EXPENTRY menu_proc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    if (msg == WMP_MENU_BAR_HEIGHT) return MRFROMLONG(title_bar_height());
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

}  // namespace

void register_menu_classes() { register_builtin_class(4, "menu", menu_proc, 0); }

HWND create_system_menu(Window*) { return NULLHANDLE; }

HWND load_menu(Window* frame, HMODULE, ULONG) {
    return create_window(frame, find_class(WC_MENU, 0), "", WS_VISIBLE, {}, frame->handle, FID_MENU, nullptr, nullptr);
}

}  // namespace pm::win

extern "C" HWND APIENTRY WinLoadMenu(HWND frame, HMODULE module, ULONG id) {
    using namespace pm::win;
    Window* window = own_window_from_handle(frame);
    if (!window) return NULLHANDLE;
    trace_call("WinLoadMenu", frame, id);
    return load_menu(window, module, id);
}
