// WinDefWindowProc: what a window does with a message its procedure leaves alone.
#include <algorithm>
#include <cstring>

#include "core.h"
#include "trace.h"

namespace pm::win {
namespace {

MRESULT set_params(Window* window, const WNDPARAMS* params) {
    if (!params) return MRFROMLONG(FALSE);
    if (params->fsStatus & WPM_TEXT) {
        const char* text = params->pszText ? params->pszText : "";
        // The count bounds the scan, so the text needs no terminator: "Hello" with cchText 3
        // stores "Hel". A null pszText clears the text.
        size_t length = params->pszText ? strnlen(text, params->cchText) : 0;
        {
            // Other threads may query the text, so it changes under the lock, which is released
            // before the title and repaint calls.
            std::lock_guard guard(core_lock());
            window->text.assign(text, length);
        }
        show_title(window);
        invalidate_all(window);
    }
    return MRFROMLONG(TRUE);
}

MRESULT query_params(Window* window, WNDPARAMS* params) {
    if (!params) return MRFROMLONG(FALSE);
    if (params->fsStatus & WPM_CCHTEXT) params->cchText = ULONG(window->text.size());
    // A zero cchText must be turned away here, or cchText - 1 below would wrap to a huge count.
    if ((params->fsStatus & WPM_TEXT) && params->pszText && params->cchText) {
        // One byte is kept for the terminator: with WPM_TEXT alone, "Hello" and cchText 4 give
        // "Hel".
        size_t count = std::min<size_t>(window->text.size(), params->cchText - 1);
        std::memcpy(params->pszText, window->text.data(), count);
        params->pszText[count] = '\0';
    }
    return MRFROMLONG(TRUE);
}

// Keys and system commands nobody handled go up to the owner (or parent), where a frame
// turns them into menu and window actions.
MRESULT pass_up(Window* window, ULONG msg, MPARAM mp1, MPARAM mp2) {
    HWND up = window->owner;
    // The owner comes before the parent. The desktop is left out, so an ownerless top-level window
    // ends the climb with FALSE.
    if (!up && window->parent && window->parent != desktop()) up = window->parent->handle;
    if (!up) return MRFROMLONG(FALSE);
    return WinSendMsg(up, msg, mp1, mp2);
}

}  // namespace
}  // namespace pm::win

using namespace pm::win;
namespace gfx = pm::gfx;

extern "C" MRESULT APIENTRY WinDefWindowProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    // Another thread's window is refused, which lets query_params read the text without the lock.
    Window* window = own_window_from_handle(hwnd);
    if (!window) return nullptr;
    if (tracing()) trace_message(TraceKind::DefWindow, hwnd, msg, mp1, mp2);
    switch (msg) {
        case WM_CLOSE: WinPostMsg(hwnd, WM_QUIT, nullptr, nullptr); return nullptr;
        // Nothing is drawn, but a window left invalid would still be due for painting.
        case WM_PAINT: validate(window); return nullptr;
        case WM_SETWINDOWPARAMS: return set_params(window, static_cast<const WNDPARAMS*>(mp1));
        case WM_QUERYWINDOWPARAMS: return query_params(window, static_cast<WNDPARAMS*>(mp1));
        case WM_CHAR:
        case WM_SYSCOMMAND: return pass_up(window, msg, mp1, mp2);
        case WM_MENUSELECT: return MRFROMLONG(TRUE);  // a menu choice goes ahead
        default: return nullptr;
    }
}
